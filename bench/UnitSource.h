// An elementary-stream file read in pieces and cut into the units that a source filter delivers
// one per sample: H.264 and HEVC in Annex B byte-stream format by access units, AAC in ADTS by
// frames. Each unit carries the times that a source stamps it with. Only a window of the file
// around the current unit is held, so that a file of any size costs a few megabytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/Bytes.h"
#include "platform/MediaType.h"
#include "platform/ReferenceTime.h"

namespace bench {

struct Unit {
    ByteView bytes;
    REFERENCE_TIME start = kNoTime;
    REFERENCE_TIME stop = kNoTime;
    // When the unit is due among the units of all inputs: its time in decode order.
    REFERENCE_TIME order = 0;
};

// The bytes of a file from the start of the current unit on, refilled as the unit grows.
class FileWindow {
public:
    // False when the file cannot be opened.
    bool Open(const std::filesystem::path& path);

    const uint8_t* data() const { return buffer_.data() + begin_; }
    size_t size() const { return end_ - begin_; }
    // Reads more of the file behind what the window holds; false at the end of the file or on a
    // read failure (which `failed` then tells).
    bool Extend();
    // Drops the first `count` bytes: the next unit begins behind them.
    void Consume(size_t count) { begin_ += count; }
    bool failed() const { return failed_; }

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::unique_ptr<std::FILE, Closer> file_;
    Bytes buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    bool failed_ = false;
};

class UnitSource {
public:
    virtual ~UnitSource() = default;

    // The kind of source by the file's extension (.h264/.264, .hevc/.265, .aac), opened; null
    // for an unknown extension or a file that cannot be opened.
    static std::unique_ptr<UnitSource> Open(const std::filesystem::path& path,
                                            REFERENCE_TIME frame_time);

    // The next unit, valid until the following call; false at the end of the stream.
    virtual bool Next(Unit* unit) = 0;
    // The media type that a source filter offers for the stream; it points into this source.
    const AM_MEDIA_TYPE* media_type() const { return &type_; }
    // A read of the file failed, or the stream lost its framing.
    bool failed() const { return window_.failed() || broken_; }

protected:
    // Reads what the media type needs from the start of the file; false when it is not there.
    virtual bool Begin() { return true; }

    template <class Format>
    void SetType(const GUID& major, const GUID& subtype, const GUID& format_type,
                 const Format& format) {
        format_.resize(sizeof format);
        std::memcpy(format_.data(), &format, sizeof format);
        type_ = AM_MEDIA_TYPE{};
        type_.majortype = major;
        type_.subtype = subtype;
        type_.formattype = format_type;
        type_.cbFormat = static_cast<ULONG>(format_.size());
        type_.pbFormat = format_.data();
    }

    FileWindow window_;
    bool broken_ = false;

private:
    AM_MEDIA_TYPE type_{};
    Bytes format_;
};

}  // namespace bench
