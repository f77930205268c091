// The output sink: every byte of the output file passes through it. Box trees write themselves
// into it; a 256 KiB write-back cache gathers their small writes, so that moving back to patch a
// size costs nothing, and it reads back what it wrote when the index moves to the front. Its
// device is the downstream filter's IStream, or a file that it opens itself by name.
#pragma once

#include <set>
#include <string>

#include "MP4BOX/MP4BoxIO.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Stream.h"

namespace ZOLTMUX {

class MP4BitstreamWriter final : public ZOLTCOMMON::MP4BoxIO {
public:
    static constexpr uint32_t kCacheBytes = 0x40000;

    // The clock gives the local time for the placeholders of a file name.
    explicit MP4BitstreamWriter(const platform::Clock& clock = platform::SystemClock());
    // Flushes the cache and lets go of the device.
    ~MP4BitstreamWriter() override;

    MP4BitstreamWriter(const MP4BitstreamWriter&) = delete;
    MP4BitstreamWriter& operator=(const MP4BitstreamWriter&) = delete;

    // Lands in the cache; what cannot wait (a full cache, a write elsewhere) reaches the device.
    // A device failure may therefore surface only at a later write or at Flush.
    HRESULT Write(ByteView data) override;
    HRESULT GetSize(uint64_t*) override { return E_NOTIMPL; }
    int64_t GetPosition() override { return position_; }
    // Within the cached bytes the move is free; elsewhere the cache is flushed first.
    HRESULT SetPosition(int64_t position) override;
    // Reads what the device holds at the position, after flushing the cache.
    HRESULT Read(MutableByteView data) override;
    HRESULT Skip(int64_t) override { return E_NOTIMPL; }

    // The stream becomes the device unless a file is open; null flushes and lets the stream go.
    HRESULT SetStream(IStream* stream);
    // Flushes and closes an open file, then opens the named one, placeholders expanded. An empty
    // name only closes.
    HRESULT SetFileName(const std::wstring& name);
    // Opens the stored name again with its placeholders expanded anew, to start a further file.
    // A name that an earlier file since SetFileName already took gets a counter before its
    // extension (rec.mp4, rec_1.mp4, rec_2.mp4), so that no file of a series overwrites another.
    HRESULT Reopen();
    HRESULT Flush();
    // Everything restarts at position 0; cached bytes are dropped, not written.
    void ResetPosition();

    bool HasDevice() const { return file_.IsOpen() || stream_.Get() != nullptr; }
    bool WritesFile() const { return file_.IsOpen(); }
    bool HasFileNameTemplate() const { return file_name_.find(L'<') != std::wstring::npos; }
    // The first "<_time_>" becomes the local time as 14.05.09, then the first "<_date_>" the
    // local date as 24.03.17.
    std::wstring ExpandFileNameTemplate(const std::wstring& name) const;

private:
    // The device pointer is not known after a failed device call; the next access seeks.
    static constexpr int64_t kUnknownPosition = -1;

    HRESULT WriteCached(ByteView data);
    // Moves the device to the cache start.
    HRESULT SeekDevice();
    HRESULT SeekDeviceTo(int64_t position);
    HRESULT WriteDevice(ByteView data);
    HRESULT ReadDevice(MutableByteView data);
    HRESULT OpenFile();
    // The expanded name, with a counter when an earlier file of the series took it.
    std::wstring UnusedName(const std::wstring& expanded) const;
    HRESULT CloseFile();

    const platform::Clock* clock_;
    // Where the next write goes.
    int64_t position_ = 0;
    Bytes cache_;
    uint32_t cache_fill_ = 0;
    // The stream position of the cache's first byte.
    int64_t cache_start_ = 0;
    int64_t device_position_ = 0;
    platform::ComPtr<IStream> stream_;
    // As set, placeholders and all.
    std::wstring file_name_;
    // The names opened since SetFileName.
    std::set<std::wstring> used_names_;
    // Takes precedence over the stream while open.
    platform::File file_;
};

}  // namespace ZOLTMUX
