// Scanners: each finds the start codes or sync words of one codec in a buffer, in place.
#pragma once

#include <vector>

#include "platform/Bytes.h"

namespace VQS {

class BaseParser {
public:
    virtual ~BaseParser() = default;

    virtual void SetBuffer(ByteView buffer) = 0;
    virtual void Reset() = 0;

    // The next start code at or after the offset, or null.
    virtual const uint8_t* FindNext() = 0;
    // The number of bytes from the start code found last to the end of the buffer.
    virtual size_t GetUnitTailSize() const = 0;
    // Where the next search starts.
    virtual size_t GetOffset() const = 0;
    // Lets the next search start `count` bytes after the start code found last.
    virtual void Skip(size_t count) = 0;
};

// Reports a start code only while more than `minimum` bytes remain from its first byte. A failed
// search leaves the offset at that tail, for the caller to search again with more data.
class BaseParserSimple : public BaseParser {
public:
    void SetBuffer(ByteView buffer) override;
    void Reset() override { SetBuffer({}); }
    const uint8_t* FindNext() override;
    size_t GetUnitTailSize() const override { return buffer_.size() - UnitStart(); }
    size_t GetOffset() const override { return offset_; }
    void Skip(size_t count) override;

    // May examine four bytes.
    virtual bool IsStartCode(const uint8_t* bytes) = 0;
    size_t GetPrefixLength() const { return prefix_length_; }
    size_t GetRemaining() const { return buffer_.size() - offset_; }

    // The least `minimum`: with it, every start code that has a byte behind it is found.
    static constexpr size_t kLeastMinimum = 3;

protected:
    // A found start code moves the offset on by `prefix_length`, which is at most four.
    BaseParserSimple(size_t prefix_length, size_t minimum);

    // Held to at least kLeastMinimum, as the constructor's.
    void SetMinimum(size_t minimum);

    // The first start code that begins in [from, to), or `to`. Three bytes follow `to`.
    virtual const uint8_t* Search(const uint8_t* from, const uint8_t* to);

private:
    size_t UnitStart() const { return offset_ >= prefix_length_ ? offset_ - prefix_length_ : 0; }

    ByteView buffer_;
    size_t offset_ = 0;
    size_t prefix_length_;
    size_t minimum_;
};

// The scanner for 00 00 01, on which those of all video codecs are built.
class StartCodeParser : public BaseParserSimple {
public:
    StartCodeParser(size_t prefix_length, size_t minimum)
        : BaseParserSimple(prefix_length, minimum) {}

    bool IsStartCode(const uint8_t* bytes) override;

protected:
    const uint8_t* Search(const uint8_t* from, const uint8_t* to) override;
};

// A whole block of bytes cut at the start codes that `parser` finds in it: each unit runs from
// its start code to the next one, the last to the end of the block.
std::vector<ByteView> CutUnits(BaseParserSimple& parser, ByteView data);

}  // namespace VQS
