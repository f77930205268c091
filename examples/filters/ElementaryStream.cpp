#include "filters/ElementaryStream.h"

#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <system_error>

#include "platform/MediaType.h"
#include "platform/ReferenceTime.h"

namespace example {
namespace {

// ITU-T H.264, 7.4.1: the NAL unit types that matter for finding access units.
constexpr uint8_t kNalSliceFirst = 1;
constexpr uint8_t kNalSliceIdr = 5;
constexpr uint8_t kNalSei = 6;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kNalAud = 9;
constexpr uint8_t kNalPrefixFirst = 14;
constexpr uint8_t kNalPrefixLast = 18;

// ISO/IEC 14496-3, 1.A.2.2: the fixed and variable header of an ADTS frame.
constexpr size_t kAdtsHeaderBytes = 7;
constexpr uint32_t kSamplesPerAacFrame = 1024;
// Table 1.18: sampling_frequency_index to Hz; 13 and 14 are reserved, 15 escapes.
constexpr std::array<uint32_t, 13> kAacSampleRates = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
constexpr WORD kWaveFormatAac = 0x00FF;
constexpr WORD kAacBitsPerSample = 16;

std::optional<std::vector<uint8_t>> ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (!file || error) {
        return std::nullopt;
    }
    // Sized once: grown byte by byte, a stream of several GiB would take twice its size and more.
    // The runtime reads at most 4 GiB at a time, so it is read in pieces.
    constexpr size_t kPieceBytes = size_t{1} << 26;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    for (size_t at = 0; at < bytes.size(); at += kPieceBytes) {
        const size_t piece = std::min(kPieceBytes, bytes.size() - at);
        if (!file.read(reinterpret_cast<char*>(bytes.data() + at),
                       static_cast<std::streamsize>(piece))) {
            return std::nullopt;
        }
    }
    return bytes;
}

// Where each NAL unit's start code begins (a four-byte one counted from its zero_byte) and where
// the unit's header byte is.
struct NalStart {
    size_t code = 0;
    size_t header = 0;
};

std::vector<NalStart> FindNalUnits(const std::vector<uint8_t>& bytes) {
    std::vector<NalStart> starts;
    for (size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            const size_t code = i > 0 && bytes[i - 1] == 0 ? i - 1 : i;
            starts.push_back({code, i + 3});
            i += 2;
        }
    }
    return starts;
}

void FinishStream(ElementaryStream& stream) {
    for (const Unit& unit : stream.units) {
        stream.largest_unit = std::max(stream.largest_unit, unit.size);
    }
}

}  // namespace

std::optional<ElementaryStream> CutH264(std::vector<uint8_t> bytes, double frame_rate) {
    if (!(frame_rate > 0)) {
        return std::nullopt;
    }
    const auto frame_duration =
        static_cast<REFERENCE_TIME>(std::llround(kUnitsPerSecond / frame_rate));
    ElementaryStream stream;
    // H.264, 7.4.1.2.3: once an access unit has a slice, a delimiter, parameter set, SEI or
    // prefix unit begins the next one, and so does a slice with first_mb_in_slice 0 (whose ue(v)
    // code is the single bit 1).
    bool have_slice = false;
    bool have_idr = false;
    size_t unit_begin = 0;
    const auto close_unit = [&](size_t end) {
        if (end > unit_begin) {
            Unit unit{.offset = unit_begin, .size = end - unit_begin, .sync_point = have_idr};
            // A sample's time is when it is shown. In decode order that is known without
            // reordering only for an IDR picture: every earlier picture is shown before it and
            // every later one after. The multiplexer derives the rest from the stream.
            if (have_idr) {
                unit.start = static_cast<REFERENCE_TIME>(stream.units.size()) * frame_duration;
                unit.stop = unit.start + frame_duration;
            }
            stream.units.push_back(unit);
        }
        unit_begin = end;
        have_slice = false;
        have_idr = false;
    };
    for (const NalStart& nal : FindNalUnits(bytes)) {
        const uint8_t type = bytes[nal.header] & 0x1F;
        const bool slice = type >= kNalSliceFirst && type <= kNalSliceIdr;
        const bool opens_unit = type == kNalAud || type == kNalSps || type == kNalPps ||
                                type == kNalSei ||
                                (type >= kNalPrefixFirst && type <= kNalPrefixLast);
        const bool first_slice =
            slice && nal.header + 1 < bytes.size() && (bytes[nal.header + 1] & 0x80) != 0;
        if (have_slice && (opens_unit || first_slice)) {
            close_unit(nal.code);
        }
        have_slice = have_slice || slice;
        have_idr = have_idr || type == kNalSliceIdr;
    }
    close_unit(bytes.size());
    if (stream.units.empty() || !stream.units.front().sync_point) {
        // Nothing to decode from: a stream must open with an IDR picture.
        return std::nullopt;
    }

    VIDEOINFOHEADER2 info{};
    info.AvgTimePerFrame = frame_duration;
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
    stream.type = dshow::MediaType(MEDIATYPE_Video, platform::FourCCSubtype("H264"));
    stream.type.SetFormat(FORMAT_VideoInfo2, &info, sizeof info);
    stream.bytes = std::move(bytes);
    FinishStream(stream);
    return stream;
}

std::optional<ElementaryStream> CutAdts(std::vector<uint8_t> bytes) {
    ElementaryStream stream;
    uint32_t sample_rate = 0;
    WORD channels = 0;
    uint64_t samples = 0;
    for (size_t offset = 0; offset + kAdtsHeaderBytes <= bytes.size();) {
        const uint8_t* header = bytes.data() + offset;
        if (header[0] != 0xFF || (header[1] & 0xF0) != 0xF0) {
            break;  // lost sync: keep the frames before it
        }
        const size_t frame_length = (header[3] & 0x03) << 11 | header[4] << 3 | header[5] >> 5;
        const uint32_t rate_index = (header[2] >> 2) & 0x0F;
        if (frame_length < kAdtsHeaderBytes || frame_length > bytes.size() - offset ||
            rate_index >= kAacSampleRates.size()) {
            break;
        }
        if (sample_rate == 0) {
            sample_rate = kAacSampleRates[rate_index];
            channels = static_cast<WORD>((header[2] & 0x01) << 2 | header[3] >> 6);
        }
        const uint32_t frame_samples = kSamplesPerAacFrame * ((header[6] & 0x03) + 1);
        stream.units.push_back(
            {.offset = offset,
             .size = frame_length,
             .start = static_cast<REFERENCE_TIME>(samples * kUnitsPerSecond / sample_rate),
             .stop = static_cast<REFERENCE_TIME>((samples + frame_samples) * kUnitsPerSecond /
                                                 sample_rate),
             .sync_point = true});
        samples += frame_samples;
        offset += frame_length;
    }
    if (stream.units.empty()) {
        return std::nullopt;
    }

    // No AudioSpecificConfig after the structure: the multiplexer reads the ADTS headers.
    WAVEFORMATEX wave{};
    wave.wFormatTag = kWaveFormatAac;
    wave.nChannels = channels;
    wave.nSamplesPerSec = sample_rate;
    wave.wBitsPerSample = kAacBitsPerSample;
    wave.nBlockAlign = static_cast<WORD>(channels * kAacBitsPerSample / 8);
    wave.nAvgBytesPerSec = sample_rate * wave.nBlockAlign;
    stream.type = dshow::MediaType(MEDIATYPE_Audio, platform::WaveTagSubtype(kWaveFormatAac));
    stream.type.SetFormat(FORMAT_WaveFormatEx, &wave, sizeof wave);
    stream.bytes = std::move(bytes);
    FinishStream(stream);
    return stream;
}

std::optional<ElementaryStream> LoadElementaryStream(const std::filesystem::path& path,
                                                     double frame_rate) {
    const std::wstring extension = path.extension().wstring();
    const bool h264 =
        _wcsicmp(extension.c_str(), L".h264") == 0 || _wcsicmp(extension.c_str(), L".264") == 0;
    const bool aac = _wcsicmp(extension.c_str(), L".aac") == 0;
    if (!h264 && !aac) {
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> bytes = ReadFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    return h264 ? CutH264(std::move(*bytes), frame_rate) : CutAdts(std::move(*bytes));
}

}  // namespace example
