#include "EngineFuzz.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "FileCheck.h"
#include "FuzzDevice.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/MP4MuxerStream.h"
#include "muxer/WriterSettings.h"
#include "platform/Bytes.h"
#include "platform/ReferenceTime.h"

namespace fuzz {
namespace {

using ZOLTMUX::MP4MuxerManager;
using ZOLTMUX::MP4MuxerStream;
using ZOLTMUX::WriterSettings;

// The input's last bytes, up to this many and at most a quarter of it, draw the choices; the bytes
// in front of them are the stream. A raw elementary stream is thereby a seed as it stands.
constexpr size_t kControlBytes = 1024;
constexpr size_t kMaxTracks = 2;
constexpr size_t kMaxExtraBytes = 512;
constexpr size_t kMaxUnitsPerBuffer = 4;
constexpr uint32_t kMaxDrawnBufferBytes = 8192;
constexpr size_t kMaxBuffers = 1024;
constexpr size_t kMaxFragmentedBytes = 2048;
constexpr size_t kMaxFragmentedBuffers = 512;
constexpr REFERENCE_TIME kFrameTime = kUnitsPerSecond / 25;
constexpr REFERENCE_TIME kLongest = std::numeric_limits<REFERENCE_TIME>::max();
constexpr REFERENCE_TIME kEarliest = std::numeric_limits<REFERENCE_TIME>::min();

// The stream as the engine is to receive it, with what a transform moved to the format block.
struct Prepared {
    Bytes stream;
    Bytes extra;
    bool has_extra = false;
    // The offsets at which natural units begin, ascending.
    std::vector<size_t> units;
    uint32_t length_size = 0;
};

// A media type with the format block that it points at.
struct OwnedMediaType {
    AM_MEDIA_TYPE type{};
    Bytes format;
};

// A clock that moves on by a second at every reading of the local time, so that a split series
// whose template names every n-th second cuts after every n-th write pass.
class SteppingClock final : public platform::Clock {
public:
    uint32_t Milliseconds() const override { return 0; }
    std::tm LocalTime() const override {
        std::tm time{};
        time.tm_year = 2024 - 1900;
        time.tm_mday = 1;
        time.tm_hour = 12;
        time.tm_sec = seconds_++;
        std::mktime(&time);
        return time;
    }

private:
    mutable int seconds_ = 0;
};

// Where the files of the file output go, one folder per process, emptied after every run.
class OutputFolder {
public:
    OutputFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("engine_fuzz_" + std::to_string(getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~OutputFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    static const std::filesystem::path& Path() {
        static const OutputFolder folder;
        return folder.path_;
    }

private:
    std::filesystem::path path_;
};

// Checks every file of the folder as finished, then deletes it.
void CheckFilesOfFolder(bool finished) {
    for (const auto& entry : std::filesystem::directory_iterator(OutputFolder::Path())) {
        if (finished) {
            std::ifstream in(entry.path(), std::ios::binary);
            const Bytes file((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            CheckFinishedFile(file);
        }
        std::filesystem::remove(entry.path());
    }
}

struct Delivery {
    size_t track = 0;
    size_t offset = 0;
    size_t size = 0;
    REFERENCE_TIME start = kNoTime;
    REFERENCE_TIME stop = kNoTime;
    REFERENCE_TIME media_start = kNoTime;
};

template <class T>
T PickOrDraw(FuzzedDataProvider& control, std::initializer_list<T> table) {
    const size_t index = control.ConsumeIntegralInRange<size_t>(0, table.size());
    if (index < table.size()) {
        return table.begin()[index];
    }
    return control.ConsumeIntegral<T>();
}

template <class T>
T Pick(FuzzedDataProvider& control, std::span<const T> values) {
    return values[control.ConsumeIntegralInRange<size_t>(0, values.size() - 1)];
}

template <class T>
void PutLittle(Bytes* bytes, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) {
        bytes->push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> 8 * i));
    }
}

template <class T>
void AppendStruct(Bytes* bytes, const T& value, size_t size = sizeof(T)) {
    const auto* const raw = reinterpret_cast<const uint8_t*>(&value);
    bytes->insert(bytes->end(), raw, raw + size);
}

std::vector<size_t> FindUnits(ByteView stream, bool (*unit_starts)(ByteView)) {
    std::vector<size_t> units;
    if (unit_starts == nullptr) {
        return units;
    }
    for (size_t i = 0; i < stream.size(); ++i) {
        if (unit_starts(stream.subspan(i))) {
            units.push_back(i);
            i += 2;
        }
    }
    return units;
}

// An Annex B stream with length prefixes of the drawn size; the parameter sets before the first
// other unit go to a sequence header of 16-bit lengths, as peers that deliver such streams do.
Prepared LengthPrefixed(ByteView stream, FuzzedDataProvider& control) {
    Prepared prepared;
    prepared.length_size = control.PickValueInArray<uint32_t>({4, 2, 1, 3});
    const bool keep_sets = control.ConsumeBool();
    // A unit whose prefix lies, as a damaged stream's would: 0 for none.
    const size_t lying_unit = control.ConsumeIntegralInRange<size_t>(0, 64);
    const uint32_t lie = control.ConsumeIntegral<uint32_t>();
    prepared.has_extra = true;

    std::vector<size_t> starts = FindUnits(stream, StartCodeAt);
    starts.push_back(stream.size());
    bool leading = true;
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        size_t from = starts[i];
        while (from < starts[i + 1] && stream[from] == 0) {
            ++from;
        }
        ++from;  // the start code's 1
        if (from >= starts[i + 1]) {
            continue;
        }
        const ByteView unit = stream.subspan(from, starts[i + 1] - from);
        const uint8_t type = unit[0] & 0x1F;
        const bool parameter_set = type == 7 || type == 8;
        leading = leading && parameter_set;
        if (leading && unit.size() <= 0xFFFF) {
            prepared.extra.push_back(static_cast<uint8_t>(unit.size() >> 8));
            prepared.extra.push_back(static_cast<uint8_t>(unit.size()));
            prepared.extra.insert(prepared.extra.end(), unit.begin(), unit.end());
            if (!keep_sets) {
                continue;
            }
        }
        prepared.units.push_back(prepared.stream.size());
        const uint64_t length = i + 1 == lying_unit ? lie : unit.size();
        for (uint32_t k = prepared.length_size; k-- > 0;) {
            prepared.stream.push_back(static_cast<uint8_t>(length >> 8 * k));
        }
        prepared.stream.insert(prepared.stream.end(), unit.begin(), unit.end());
    }
    return prepared;
}

// The frames of an ADTS stream without their headers, and the AudioSpecificConfig of the first
// header (ISO/IEC 14496-3, 1.6.2.1); what follows the last whole frame is kept as it stands.
Prepared RawAac(ByteView stream) {
    Prepared prepared;
    size_t at = 0;
    while (stream.size() - at >= 9 && AdtsSyncAt(stream.subspan(at))) {
        const ByteView header = stream.subspan(at);
        const size_t length = (header[3] & 0x03) << 11 | header[4] << 3 | header[5] >> 5;
        const size_t header_length = (header[1] & 0x01) != 0 ? 7 : 9;
        if (length <= header_length || length > stream.size() - at) {
            break;
        }
        if (!prepared.has_extra) {
            const unsigned profile = header[2] >> 6;
            const unsigned rate_index = header[2] >> 2 & 0x0F;
            const unsigned channels = (header[2] & 0x01) << 2 | header[3] >> 6;
            const unsigned config = (profile + 1) << 11 | rate_index << 7 | channels << 3;
            prepared.extra = {static_cast<uint8_t>(config >> 8), static_cast<uint8_t>(config)};
            prepared.has_extra = true;
        }
        prepared.units.push_back(prepared.stream.size());
        prepared.stream.insert(prepared.stream.end(), header.begin() + header_length,
                               header.begin() + length);
        at += length;
    }
    if (at < stream.size()) {
        prepared.units.push_back(prepared.stream.size());
        prepared.stream.insert(prepared.stream.end(), stream.begin() + at, stream.end());
    }
    return prepared;
}

Prepared Prepare(ByteView stream, const EngineFamily& family, FuzzedDataProvider& control) {
    switch (family.framing) {
        case Framing::kLengthPrefixed:
            return LengthPrefixed(stream, control);
        case Framing::kRawAac:
            return RawAac(stream);
        case Framing::kAsIs:
            break;
    }
    Prepared prepared;
    prepared.stream.assign(stream.begin(), stream.end());
    prepared.units = FindUnits(stream, family.unit_starts);
    return prepared;
}

// The codec's bytes of the format block: what the transform made, the stream's headers in front
// of its n-th unit (copied, or moved out of the stream), or drawn bytes.
Bytes DrawExtra(const EngineFamily& family, Prepared* prepared, FuzzedDataProvider& control) {
    const int mode = control.ConsumeIntegralInRange(0, 3);
    if (mode == 0 && (prepared->has_extra || family.picture_at == nullptr)) {
        return prepared->has_extra ? prepared->extra : Bytes{};
    }
    if (mode == 3) {
        return control.ConsumeBytes<uint8_t>(
            control.ConsumeIntegralInRange<size_t>(0, kMaxExtraBytes));
    }
    // The headers in front of the first picture, or of a drawn unit.
    size_t end = prepared->stream.size();
    if (mode == 0) {
        for (const size_t at : prepared->units) {
            if (family.picture_at(ByteView(prepared->stream).subspan(at))) {
                end = at;
                break;
            }
        }
    } else {
        const size_t unit = control.ConsumeIntegralInRange<size_t>(1, 16);
        end = unit < prepared->units.size() ? prepared->units[unit] : end;
    }
    const size_t length = std::min(end, kMaxExtraBytes * 4);
    Bytes extra(prepared->stream.begin(), prepared->stream.begin() + length);
    if (mode == 2) {
        prepared->stream.erase(prepared->stream.begin(), prepared->stream.begin() + length);
        std::erase_if(prepared->units, [length](size_t at) { return at < length; });
        for (size_t& at : prepared->units) {
            at -= length;
        }
    }
    return extra;
}

BITMAPINFOHEADER DrawBitmap(FuzzedDataProvider& control, const GUID& subtype) {
    BITMAPINFOHEADER bitmap{};
    bitmap.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.biWidth = PickOrDraw<LONG>(
        control, {64, 720, 1920, 0, -64, 1, 65536, std::numeric_limits<LONG>::min()});
    bitmap.biHeight = PickOrDraw<LONG>(
        control, {48, 480, 576, 1080, 0, -48, 1, std::numeric_limits<LONG>::min()});
    bitmap.biCompression = subtype.Data1;
    bitmap.biBitCount = 24;
    return bitmap;
}

REFERENCE_TIME DrawFrameTime(FuzzedDataProvider& control) {
    return PickOrDraw<REFERENCE_TIME>(control, {kFrameTime, 0, 333667, 1, -1, kLongest, kEarliest});
}

Bytes DrawWaveFormat(FuzzedDataProvider& control, const GUID& subtype, ByteView extra) {
    const auto own_tag = static_cast<WORD>(subtype.Data1);
    const WORD tag = PickOrDraw<WORD>(
        control, {own_tag, WAVE_FORMAT_EXTENSIBLE, 0x0001, 0x0050, 0x0055, 0x00FF, 0x2000});
    const WORD channels = PickOrDraw<WORD>(control, {2, 1, 6, 0, 8, 0xFFFF});
    const DWORD rate = PickOrDraw<DWORD>(control, {48000, 44100, 8000, 0, 1, 96000, 0xFFFFFFFF});
    const WORD bits = PickOrDraw<WORD>(control, {16, 8, 24, 32, 0, 1, 0xFFFF});
    const auto align = static_cast<WORD>(uint32_t{channels} * std::max<WORD>(bits, 8) / 8);
    const DWORD average = control.ConsumeBool() ? rate * align : control.ConsumeIntegral<DWORD>();

    Bytes codec;
    if (tag == WAVE_FORMAT_EXTENSIBLE) {
        PutLittle<WORD>(&codec, bits);
        PutLittle<DWORD>(&codec, 3);
        const GUID format = control.ConsumeBool() ? subtype : platform::WaveTagSubtype(own_tag);
        AppendStruct(&codec, format);
    }
    codec.insert(codec.end(), extra.begin(), extra.end());
    const WORD declared =
        control.ConsumeBool() ? control.ConsumeIntegral<WORD>() : static_cast<WORD>(codec.size());
    Bytes block;
    PutLittle<WORD>(&block, tag);
    PutLittle<WORD>(&block, channels);
    PutLittle<DWORD>(&block, rate);
    PutLittle<DWORD>(&block, average);
    PutLittle<WORD>(&block, control.ConsumeBool() ? control.ConsumeIntegral<WORD>() : align);
    PutLittle<WORD>(&block, bits);
    PutLittle<WORD>(&block, declared);
    block.insert(block.end(), codec.begin(), codec.end());
    return block;
}

OwnedMediaType DrawMediaType(const EngineFamily& family, Prepared* prepared,
                             FuzzedDataProvider& control) {
    OwnedMediaType media;
    AM_MEDIA_TYPE& type = media.type;
    type.majortype = family.major_type;
    type.subtype = Pick(control, family.subtypes);
    const FormatBlock format = Pick(control, family.formats);
    const Bytes extra = DrawExtra(family, prepared, control);
    switch (format) {
        case FormatBlock::kNone:
            type.formattype = GUID_NULL;
            break;
        case FormatBlock::kVideoInfo: {
            VIDEOINFOHEADER info{};
            info.AvgTimePerFrame = DrawFrameTime(control);
            info.bmiHeader = DrawBitmap(control, type.subtype);
            type.formattype = FORMAT_VideoInfo;
            AppendStruct(&media.format, info);
            media.format.insert(media.format.end(), extra.begin(), extra.end());
            break;
        }
        case FormatBlock::kVideoInfo2: {
            VIDEOINFOHEADER2 info{};
            info.AvgTimePerFrame = DrawFrameTime(control);
            info.dwPictAspectRatioX = control.ConsumeIntegralInRange<DWORD>(0, 16);
            info.dwPictAspectRatioY = control.ConsumeIntegralInRange<DWORD>(0, 9);
            info.bmiHeader = DrawBitmap(control, type.subtype);
            type.formattype = FORMAT_VideoInfo2;
            AppendStruct(&media.format, info);
            media.format.insert(media.format.end(), extra.begin(), extra.end());
            break;
        }
        case FormatBlock::kMpeg2Video: {
            MPEG2VIDEOINFO info{};
            info.hdr.AvgTimePerFrame = DrawFrameTime(control);
            info.hdr.bmiHeader = DrawBitmap(control, type.subtype);
            const DWORD length_size = prepared->length_size != 0 ? prepared->length_size : DWORD{0};
            info.dwFlags = PickOrDraw<DWORD>(control, {length_size, 4, 0, 1, 2, 5});
            info.dwProfile = control.ConsumeIntegralInRange<DWORD>(0, 255);
            info.dwLevel = control.ConsumeIntegralInRange<DWORD>(0, 255);
            info.cbSequenceHeader = control.ConsumeBool() ? control.ConsumeIntegral<DWORD>()
                                                          : static_cast<DWORD>(extra.size());
            type.formattype = FORMAT_MPEG2Video;
            AppendStruct(&media.format, info, offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
            media.format.insert(media.format.end(), extra.begin(), extra.end());
            break;
        }
        case FormatBlock::kWaveFormatEx:
            type.formattype = FORMAT_WaveFormatEx;
            media.format = DrawWaveFormat(control, type.subtype, extra);
            break;
    }
    // A peer may also claim more or fewer bytes than it gives; the engine sees only cbFormat.
    if (!media.format.empty() && control.ConsumeBool()) {
        media.format.resize(control.ConsumeIntegralInRange<size_t>(0, media.format.size()));
    }
    type.cbFormat = static_cast<ULONG>(media.format.size());
    type.pbFormat = media.format.empty() ? nullptr : media.format.data();
    return media;
}

WriterSettings DrawSettings(FuzzedDataProvider& control) {
    WriterSettings settings;
    switch (control.ConsumeIntegralInRange(0, 3)) {
        case 1:
            settings.index_at_beginning = true;
            break;
        case 2:
            settings.fragmented = true;
            settings.fragment_duration =
                PickOrDraw<uint32_t>(control, {1, 0, 2, 30, 3600, 0xFFFFFFFF});
            break;
        case 3: {
            // Every n-th second, which the stepping clock makes every n-th pass, or a few others.
            const int every = control.ConsumeIntegralInRange(0, 12);
            if (every == 0) {
                settings.crop_time_template = control.PickValueInArray<const wchar_t*>(
                    {L"0:0:0", L"*:*:*", L"x", L"99:99:99", L""});
            } else {
                std::wstring seconds;
                for (int second = 0; second < 60; second += every) {
                    seconds += (seconds.empty() ? L"" : L",") + std::to_wstring(second);
                }
                settings.crop_time_template = L"*:*:" + seconds;
            }
            settings.index_at_beginning = control.ConsumeBool();
            break;
        }
        default:
            break;
    }
    settings.compatibility_mode = control.ConsumeIntegralInRange<uint32_t>(1, 5);
    settings.chunk_max_frames = PickOrDraw<int32_t>(
        control, {WriterSettings::kNoChunkLimit, 0, 1, 2, 30, std::numeric_limits<int32_t>::min()});
    settings.multiple_decoder_configs = !control.ConsumeBool();
    return settings;
}

// The buffers' sizes: natural units, drawn sizes, one drawn size for all, or the whole stream.
std::vector<std::pair<size_t, size_t>> Cut(const Prepared& prepared, FuzzedDataProvider& control) {
    std::vector<std::pair<size_t, size_t>> pieces;
    const size_t total = prepared.stream.size();
    int mode = control.ConsumeIntegralInRange(0, 3);
    if (mode == 0 && prepared.units.empty()) {
        mode = 2;
    }
    if (mode == 0) {
        const size_t per = control.ConsumeIntegralInRange<size_t>(1, kMaxUnitsPerBuffer);
        std::vector<size_t> bounds = prepared.units;
        if (bounds.front() != 0) {
            bounds.insert(bounds.begin(), 0);
        }
        bounds.push_back(total);
        for (size_t i = 0; i + 1 < bounds.size(); i += per) {
            const size_t end = bounds[std::min(i + per, bounds.size() - 1)];
            pieces.emplace_back(bounds[i], end - bounds[i]);
        }
        return pieces;
    }
    if (mode == 3) {
        pieces.emplace_back(0, total);
        return pieces;
    }
    const size_t fixed = PickOrDraw<uint16_t>(control, {188, 1, 7, 1000, 4096, 65535});
    for (size_t at = 0; at < total;) {
        size_t size = mode == 1 ? control.ConsumeIntegralInRange<size_t>(1, kMaxDrawnBufferBytes)
                                : std::max<size_t>(fixed, 1);
        size = std::min(size, total - at);
        pieces.emplace_back(at, size);
        at += size;
    }
    return pieces;
}

// The buffers' times: rising by a step, none, starts alone, rising with jitter, backward, or each
// drawn from the extremes.
void DrawTimes(std::vector<Delivery>* deliveries, FuzzedDataProvider& control) {
    const int mode = control.ConsumeIntegralInRange(0, 5);
    const REFERENCE_TIME step =
        PickOrDraw<REFERENCE_TIME>(control, {kFrameTime, 213333, 333667, 0, 1, kUnitsPerSecond});
    REFERENCE_TIME time =
        PickOrDraw<REFERENCE_TIME>(control, {0, 10 * kUnitsPerSecond, -10 * kUnitsPerSecond,
                                             kLongest / 2, kLongest - 1, kEarliest, kEarliest / 2});
    const bool media_times = control.ConsumeBool();
    const auto add = [](REFERENCE_TIME a, REFERENCE_TIME b) {
        REFERENCE_TIME sum = 0;
        return __builtin_add_overflow(a, b, &sum) ? (b > 0 ? kLongest - 1 : kEarliest) : sum;
    };
    for (Delivery& delivery : *deliveries) {
        switch (mode) {
            case 0:
            case 2:
            case 3:
            case 4: {
                REFERENCE_TIME delta = step;
                if (mode == 3) {
                    delta = add(step, control.ConsumeIntegralInRange<REFERENCE_TIME>(
                                          -2 * kUnitsPerSecond, 2 * kUnitsPerSecond));
                } else if (mode == 4) {
                    delta = step == kEarliest ? kLongest - 1 : -step;
                }
                delivery.start = time;
                delivery.stop = mode == 2 ? kNoTime : add(time, step);
                time = add(time, delta);
                break;
            }
            case 5:
                delivery.start = PickOrDraw<REFERENCE_TIME>(
                    control, {kNoTime, 0, -1, kEarliest, kLongest - 1, time});
                delivery.stop = PickOrDraw<REFERENCE_TIME>(
                    control, {kNoTime, add(delivery.start, step), 0, kEarliest, kLongest - 1});
                time = add(time, step);
                break;
            default:
                break;
        }
        if (media_times) {
            delivery.media_start =
                control.ConsumeBool() ? delivery.start : control.ConsumeIntegral<int64_t>();
        }
    }
}

}  // namespace

bool StartCodeAt(ByteView rest) {
    return rest.size() >= 4 && rest[0] == 0 && rest[1] == 0 &&
           (rest[2] == 1 || (rest[2] == 0 && rest[3] == 1));
}

bool AdtsSyncAt(ByteView rest) {
    return rest.size() >= 2 && rest[0] == 0xFF && (rest[1] & 0xF6) == 0xF0;
}

bool Ac3SyncAt(ByteView rest) {
    return rest.size() >= 2 && rest[0] == 0x0B && rest[1] == 0x77;
}

bool Mpeg4PictureAt(ByteView rest) {
    return rest.size() >= 4 && rest[0] == 0 && rest[1] == 0 && rest[2] == 1 && rest[3] == 0xB6;
}

bool MpegAudioSyncAt(ByteView rest) {
    return rest.size() >= 2 && rest[0] == 0xFF && (rest[1] & 0xE0) == 0xE0 && (rest[1] & 0x06) != 0;
}

int RunEngine(const uint8_t* data, size_t size, const EngineFamily& family) {
    const size_t control_size = std::min(kControlBytes, size / 4);
    const ByteView stream(data, size - control_size);
    FuzzedDataProvider control(data + stream.size(), control_size);

    Prepared prepared = Prepare(stream, family, control);
    const WriterSettings settings = DrawSettings(control);
    // One track, two that receive the same buffers, or two that share them out.
    const int sharing = control.ConsumeIntegralInRange(0, 2);
    const size_t track_count = sharing == 0 ? 1 : kMaxTracks;

    // A downstream stream, or a file of the engine's own, which alone lets a split series cut.
    const bool to_file = control.ConsumeBool();
    const SteppingClock clock;
    MP4MuxerManager manager(clock);
    std::vector<OwnedMediaType> types;
    std::vector<MP4MuxerStream*> tracks;
    for (size_t i = 0; i < track_count; ++i) {
        types.push_back(DrawMediaType(family, &prepared, control));
        MP4MuxerStream* const track = manager.CreateStream(&types.back().type);
        if (track == nullptr) {
            return 0;
        }
        tracks.push_back(track);
    }
    // The engine keeps nothing of the caller's format block: freed, any later read of it is
    // a fault that the address sanitizer reports.
    types.clear();
    if (prepared.stream.empty()) {
        return 0;
    }

    // The stream again and again, as a source that loops would give it: a write pass waits for
    // 30 samples of every track, and a split series cuts only in such a pass.
    std::vector<std::pair<size_t, size_t>> pieces = Cut(prepared, control);
    const size_t once = pieces.size();
    for (int repeat = control.PickValueInArray({4, 1, 2, 8}); repeat > 1; --repeat) {
        pieces.insert(pieces.end(), pieces.begin(), pieces.begin() + static_cast<ptrdiff_t>(once));
    }
    std::vector<Delivery> deliveries;
    for (const auto& [offset, length] : pieces) {
        if (sharing == 1) {
            for (size_t track = 0; track < track_count; ++track) {
                deliveries.push_back({.track = track, .offset = offset, .size = length});
            }
        } else {
            const size_t track =
                sharing == 2 ? control.ConsumeIntegralInRange<size_t>(0, track_count - 1) : 0;
            deliveries.push_back({.track = track, .offset = offset, .size = length});
        }
    }
    // Every buffer is work, however small, and may end a fragment whose index is then rewritten
    // whole: their count bounds the run's time.
    deliveries.resize(std::min(deliveries.size(), kMaxBuffers));
    // The fragmented layout writes its movie box, with every sample entry so far, and its index,
    // with every fragment so far, anew after each fragment; a fragment ends at every pass when
    // the fragment duration is 0 and wherever a track's sample entry changes. Its work grows with
    // the square of what it receives, which is therefore kept short enough to stay within time.
    if (settings.fragmented) {
        size_t bytes = 0;
        const auto over = std::ranges::find_if(deliveries, [&bytes](const Delivery& delivery) {
            bytes += delivery.size;
            return bytes > kMaxFragmentedBytes;
        });
        deliveries.erase(over, deliveries.end());
        deliveries.resize(std::min(deliveries.size(), kMaxFragmentedBuffers));
    }
    DrawTimes(&deliveries, control);
    // Where each track reports its end: after its last buffer, never, or after a drawn one (then
    // it receives nothing more, or, as after a flush, goes on).
    std::vector<size_t> end_after(track_count, deliveries.size());
    std::vector<bool> feeds_after_end(track_count, false);
    for (size_t i = 0; i < track_count; ++i) {
        const int mode = control.ConsumeIntegralInRange(0, 2);
        if (mode == 1) {
            end_after[i] = deliveries.size() + 1;
        } else if (mode == 2) {
            end_after[i] = control.ConsumeIntegralInRange<size_t>(0, deliveries.size());
            feeds_after_end[i] = control.ConsumeBool();
        }
    }
    const int runs = control.ConsumeBool() ? 2 : 1;

    for (int run = 0; run < runs; ++run) {
        platform::ComPtr<FuzzDevice> device = platform::StreamObject::Make<FuzzDevice>();
        manager.Reset();
        const std::wstring name = (OutputFolder::Path() / "out.mp4").wstring();
        if (FAILED(to_file ? manager.SetOutput(nullptr, name.c_str())
                           : manager.SetOutput(device.Get(), nullptr))) {
            Fail("the output is refused");
        }
        manager.Start(settings);
        std::vector<bool> ended(track_count, false);
        const auto end = [&](size_t track) {
            if (!ended[track]) {
                (void)tracks[track]->EndOfStream();
                ended[track] = true;
            }
        };
        for (size_t i = 0; i < deliveries.size(); ++i) {
            const Delivery& delivery = deliveries[i];
            if (!ended[delivery.track] || feeds_after_end[delivery.track]) {
                (void)manager.Receive(tracks[delivery.track],
                                      prepared.stream.data() + delivery.offset,
                                      static_cast<uint32_t>(delivery.size), delivery.start,
                                      delivery.stop, delivery.media_start);
            }
            for (size_t track = 0; track < track_count; ++track) {
                if (end_after[track] == i) {
                    end(track);
                }
            }
        }
        for (size_t track = 0; track < track_count; ++track) {
            if (end_after[track] == deliveries.size()) {
                end(track);
            }
        }
        const HRESULT stopped = manager.Stop();
        if (FAILED(manager.SetOutput(nullptr, nullptr)) && SUCCEEDED(stopped)) {
            Fail("a finished file fails to close");
        }
        if (to_file) {
            CheckFilesOfFolder(SUCCEEDED(stopped));
        } else if (SUCCEEDED(stopped) && device->Complete()) {
            CheckFinishedFile(device->Stored());
        }
    }
    return 0;
}

}  // namespace fuzz
