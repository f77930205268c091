/*
 * Puts a write-back cache between the box writers and one device, which is the open file or else
 * the stream. The cache holds one unbroken run of bytes from cache_start_, and position_ may move
 * freely inside it. device_position_ follows the device's own pointer, so a flush seeks only when
 * that pointer is not at the cache start. Reads and moves outside the run flush first, and closing
 * a file flushes before the file goes.
 */
#include "muxer/MP4BitstreamWriter.h"

#include <algorithm>
#include <cwchar>

#include "logging/Failure.h"

namespace ZOLTMUX {
namespace {

// A sink without a device: nothing can be written, moved or read.
constexpr HRESULT kNoDevice = E_FAIL;
// Short writes and reads of a device, and failed file seeks.
constexpr HRESULT kDeviceFault = E_FAIL;

constexpr std::wstring_view kTimePlaceholder = L"<_time_>";
constexpr std::wstring_view kDatePlaceholder = L"<_date_>";
// Dots separate the parts because a Windows file name cannot hold ':' or '/'.
constexpr const wchar_t* kTimeFormat = L"%H.%M.%S";
constexpr const wchar_t* kDateFormat = L"%y.%m.%d";

// wcsftime returns 0 when the text and its terminator do not fit, which would give an empty
// string; both formats here yield eight characters, well within the 32.
std::wstring FormatTime(const std::tm& time, const wchar_t* format) {
    wchar_t text[32] = {};
    const size_t length = std::wcsftime(text, std::size(text), format, &time);
    return {text, length};
}

void ReplaceFirst(std::wstring* text, std::wstring_view placeholder,
                  const std::wstring& replacement) {
    if (const size_t at = text->find(placeholder); at != std::wstring::npos) {
        text->replace(at, placeholder.size(), replacement);
    }
}

}  // namespace

MP4BitstreamWriter::MP4BitstreamWriter(const platform::Clock& clock)
    : clock_(&clock), cache_(kCacheBytes) {}

// While a file is open, the flush inside SetStream already goes to that file, and CloseFile then
// finds an empty cache. Neither result can be returned from here.
MP4BitstreamWriter::~MP4BitstreamWriter() {
    SetStream(nullptr);
    CloseFile();
}

HRESULT MP4BitstreamWriter::Write(ByteView data) {
    RETURN_IF_FAILED(WriteCached(data));
    return S_OK;
}

// Whole pieces go straight to the device only while the cache is empty. A write of 0x90000 bytes
// then sends two pieces of 0x40000 directly and leaves 0x10000 in the cache.
HRESULT MP4BitstreamWriter::WriteCached(ByteView data) {
    while (!data.empty()) {
        if (cache_fill_ == 0) {
            cache_start_ = position_;
            if (data.size() > kCacheBytes) {
                // A piece this large gains nothing from the cache.
                RETURN_IF_FAILED(SeekDevice());
                RETURN_IF_FAILED(WriteDevice(data.first(kCacheBytes)));
                // WriteDevice has advanced device_position_ past the piece, so the logical
                // position follows it; the fill is still 0, and the next pass takes its cache
                // start from here.
                position_ = device_position_;
                data = data.subspan(kCacheBytes);
                continue;
            }
        } else if (position_ < cache_start_ ||
                   position_ > cache_start_ + static_cast<int64_t>(cache_fill_)) {
            // The cache cannot hold a gap between its bytes and the position. The flush empties it
            // and moves its start to position_, so the next pass begins a new run there.
            RETURN_IF_FAILED(Flush());
            continue;
        }
        const auto offset = static_cast<size_t>(position_ - cache_start_);
        const size_t taken = std::min(data.size(), cache_.size() - offset);
        std::copy_n(data.begin(), taken, cache_.begin() + static_cast<std::ptrdiff_t>(offset));
        position_ += static_cast<int64_t>(taken);
        // A patch inside the cached bytes must not shorten them: four bytes at offset 0 of 100
        // leave the fill at 100, while four at offset 100 raise it to 104.
        cache_fill_ = std::max(cache_fill_, static_cast<uint32_t>(offset + taken));
        data = data.subspan(taken);
        // Bytes left over mean that the cache is full to its end. A write that just fills it stays
        // cached; the following one takes 0 bytes in its first pass, flushes here and goes round
        // again.
        if (!data.empty()) {
            RETURN_IF_FAILED(Flush());
        }
    }
    return S_OK;
}

HRESULT MP4BitstreamWriter::Flush() {
    if (cache_fill_ == 0) {
        return S_OK;
    }
    RETURN_IF_FAILED(SeekDevice());
    // Bytes whose write failed stay cached, so that nothing is lost silently.
    RETURN_IF_FAILED(WriteDevice(ByteView(cache_).first(cache_fill_)));
    cache_fill_ = 0;
    // After a move back, position_ lies before the end of what was just written. The empty cache
    // restarts at position_, and the next flush seeks back to it.
    cache_start_ = position_;
    return S_OK;
}

HRESULT MP4BitstreamWriter::SetPosition(int64_t position) {
    if (position < 0) {
        return LOG_FAILURE(E_INVALIDARG);
    }
    // The end of the cached bytes counts as inside, since a write there appends without a gap.
    if (cache_fill_ > 0 && position >= cache_start_ &&
        position <= cache_start_ + static_cast<int64_t>(cache_fill_)) {
        position_ = position;
        return S_OK;
    }
    RETURN_IF_FAILED(Flush());
    position_ = position;
    cache_start_ = position;
    // The device moves at once, so that an unreachable position or a missing device fails in this
    // call and not at a later write. position_ has already changed by then.
    RETURN_IF_FAILED(SeekDeviceTo(position));
    return S_OK;
}

HRESULT MP4BitstreamWriter::Read(MutableByteView data) {
    RETURN_IF_FAILED(Flush());
    // The flush leaves the device at the end of the cached bytes, which is not position_ after a
    // move back.
    if (device_position_ != position_) {
        RETURN_IF_FAILED(SeekDeviceTo(position_));
    }
    RETURN_IF_FAILED(ReadDevice(data));
    position_ += std::ssize(data);
    cache_start_ = position_;
    return S_OK;
}

HRESULT MP4BitstreamWriter::SeekDevice() {
    if (device_position_ == cache_start_) {
        return S_OK;
    }
    return SeekDeviceTo(cache_start_);
}

HRESULT MP4BitstreamWriter::SeekDeviceTo(int64_t position) {
    // Marked unknown before the attempt, so that after a failed seek no later access takes the old
    // position for true and skips its own.
    device_position_ = kUnknownPosition;
    if (file_.IsOpen()) {
        if (!file_.Seek(position)) {
            return LOG_FAILURE(kDeviceFault);
        }
    } else if (stream_.Get() != nullptr) {
        LARGE_INTEGER to{};
        to.QuadPart = position;
        // A stream that cannot reach the position (one that keeps only 32 bits of it) tells where
        // it went instead; the next write would land on other bytes of the file.
        ULARGE_INTEGER reached{};
        // Preset to the target, so that a stream which succeeds without reporting a position
        // passes the check below.
        reached.QuadPart = static_cast<uint64_t>(position);
        RETURN_IF_FAILED(stream_->Seek(to, STREAM_SEEK_SET, &reached));
        if (reached.QuadPart != static_cast<uint64_t>(position)) {
            return LOG_FAILURE(kDeviceFault);
        }
    } else {
        return LOG_FAILURE(kNoDevice);
    }
    device_position_ = position;
    return S_OK;
}

HRESULT MP4BitstreamWriter::WriteDevice(ByteView data) {
    size_t written = 0;
    HRESULT hr = S_OK;
    if (file_.IsOpen()) {
        written = file_.Write(data);
    } else if (stream_.Get() != nullptr) {
        ULONG count = 0;
        hr = stream_->Write(data.data(), static_cast<ULONG>(data.size()), &count);
        written = count;
    } else {
        return LOG_FAILURE(kNoDevice);
    }
    // A short write fails as a whole although some bytes arrived. Flush then keeps its entire
    // cache and can write it again from cache_start_.
    if (FAILED(hr) || written != data.size()) {
        device_position_ = kUnknownPosition;
        return LOG_FAILURE(FAILED(hr) ? hr : kDeviceFault);
    }
    device_position_ += std::ssize(data);
    return S_OK;
}

HRESULT MP4BitstreamWriter::ReadDevice(MutableByteView data) {
    size_t read = 0;
    HRESULT hr = S_OK;
    if (file_.IsOpen()) {
        read = file_.Read(data);
    } else if (stream_.Get() != nullptr) {
        ULONG count = 0;
        hr = stream_->Read(data.data(), static_cast<ULONG>(data.size()), &count);
        read = count;
    } else {
        return LOG_FAILURE(kNoDevice);
    }
    if (FAILED(hr) || read != data.size()) {
        device_position_ = kUnknownPosition;
        return LOG_FAILURE(FAILED(hr) ? hr : kDeviceFault);
    }
    device_position_ += std::ssize(data);
    return S_OK;
}

HRESULT MP4BitstreamWriter::SetStream(IStream* stream) {
    HRESULT result = S_OK;
    if (stream == nullptr) {
        // What is still cached belongs to the device that is let go.
        result = Flush();
    }
    stream_ = stream;
    ResetPosition();
    if (stream != nullptr) {
        // ResetPosition only assumes that the device stands at 0; this call really moves it there,
        // wherever the stream's pointer was.
        result = SetPosition(0);
    }
    if (FAILED(result)) {
        return LOG_FAILURE(result);
    }
    return S_OK;
}

HRESULT MP4BitstreamWriter::SetFileName(const std::wstring& name) {
    HRESULT result = CloseFile();
    file_name_ = name;
    // A new name starts a new series, so names taken by the previous one no longer count.
    used_names_.clear();
    if (!file_name_.empty()) {
        const HRESULT opened = OpenFile();
        // A failed close does not keep the new file from being opened, but its failure is the one
        // returned.
        result = FAILED(result) ? result : opened;
    }
    if (FAILED(result)) {
        return LOG_FAILURE(result);
    }
    return S_OK;
}

HRESULT MP4BitstreamWriter::Reopen() {
    HRESULT result = CloseFile();
    if (!file_name_.empty()) {
        const HRESULT opened = OpenFile();
        result = FAILED(result) ? result : opened;
    }
    // OpenFile resets the position only when it succeeds; this call also covers an empty name and
    // a failed open.
    ResetPosition();
    if (FAILED(result)) {
        return LOG_FAILURE(result);
    }
    return S_OK;
}

HRESULT MP4BitstreamWriter::OpenFile() {
    const std::wstring name =
        UnusedName(HasFileNameTemplate() ? ExpandFileNameTemplate(file_name_) : file_name_);
    // Recorded before the open, so that a name whose open failed counts as taken too and a later
    // Reopen does not try it again.
    used_names_.insert(name);
    RETURN_IF_FAILED(file_.OpenForWriting(name));
    // A new file begins at 0, where the file's own pointer stands.
    ResetPosition();
    return S_OK;
}

std::wstring MP4BitstreamWriter::UnusedName(const std::wstring& expanded) const {
    if (!used_names_.contains(expanded)) {
        return expanded;
    }
    // The extension is what follows the last '.' of the last path element.
    const size_t element = expanded.find_last_of(L"/\\");
    size_t dot = expanded.rfind(L'.');
    // A dot before the last separator belongs to a directory: "a.b/rec" has no extension, so its
    // counter goes at the end, as "a.b/rec_1".
    if (dot == std::wstring::npos || (element != std::wstring::npos && dot < element)) {
        dot = expanded.size();
    }
    // Only the names of this series are compared, not the files on disk. The set is finite, so
    // some counter is free.
    for (unsigned counter = 1;; ++counter) {
        std::wstring candidate =
            expanded.substr(0, dot) + L"_" + std::to_wstring(counter) + expanded.substr(dot);
        if (!used_names_.contains(candidate)) {
            return candidate;
        }
    }
}

HRESULT MP4BitstreamWriter::CloseFile() {
    if (!file_.IsOpen()) {
        return S_OK;
    }
    // The cached bytes belong to this file: closing must not lose them.
    const HRESULT flushed = Flush();
    const bool closed = file_.Close();
    // Bytes that a failed flush kept are dropped with their file, as they would otherwise end up
    // in the next one.
    cache_fill_ = 0;
    RETURN_IF_FAILED(flushed);
    if (!closed) {
        return LOG_FAILURE(kDeviceFault);
    }
    return S_OK;
}

// No seek is made: the caller must have a device that stands at 0, or none, or seek right
// afterwards.
void MP4BitstreamWriter::ResetPosition() {
    position_ = 0;
    cache_start_ = 0;
    cache_fill_ = 0;
    device_position_ = 0;
}

std::wstring MP4BitstreamWriter::ExpandFileNameTemplate(const std::wstring& name) const {
    std::wstring expanded = name;
    // Each placeholder reads the clock anew.
    ReplaceFirst(&expanded, kTimePlaceholder, FormatTime(clock_->LocalTime(), kTimeFormat));
    ReplaceFirst(&expanded, kDatePlaceholder, FormatTime(clock_->LocalTime(), kDateFormat));
    return expanded;
}

}  // namespace ZOLTMUX
