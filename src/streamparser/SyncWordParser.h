// The scanner of the audio codecs, whose frames open with a sync word rather than a start code.
// A codec names the bytes its sync word can begin with and tests the rest in IsStartCode.
#pragma once

#include <array>
#include <initializer_list>

#include "streamparser/BaseParser.h"

namespace VQS {

class SyncWordParser : public BaseParserSimple {
public:
    // The buffer ends the stream: sync words are then reported down to the last kLeastMinimum
    // bytes, so that a last frame shorter than the minimum is found as well. A header that runs
    // past the buffer fails to parse, so the caller needs no other care.
    void SetEndOfStream(bool end_of_stream);
    bool IsEndOfStream() const { return end_of_stream_; }

protected:
    static constexpr size_t kMaxFirstBytes = 2;

    // `first_bytes`: the one or two values that the first byte of a sync word can have.
    SyncWordParser(size_t prefix_length, size_t minimum,
                   std::initializer_list<uint8_t> first_bytes);

    // Lets memchr run ahead to each possible first byte, and tests only there.
    const uint8_t* Search(const uint8_t* from, const uint8_t* to) override;

private:
    size_t codec_minimum_;
    std::array<uint8_t, kMaxFirstBytes> first_bytes_{};
    size_t first_byte_count_ = 0;
    bool end_of_stream_ = false;
};

}  // namespace VQS
