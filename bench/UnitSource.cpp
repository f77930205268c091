#include "UnitSource.h"

#include <cstring>
#include <string>

#include "streamparser/aac/AACHdr.h"
#include "streamparser/h264/H264Parser.h"

namespace bench {
namespace {

// Each read asks for this much; the window grows beyond it only for a unit that does not fit.
constexpr size_t kReadBytes = size_t{256} << 10;
// What tells the access units of a codec apart, from the NAL unit header on.
struct NalSyntax {
    GUID subtype;
    // The NAL unit header's size; the slice header's first bit follows it.
    size_t header_bytes;
    uint8_t (*type)(uint8_t first_header_byte);
    bool (*is_slice)(uint8_t type);
    // Types that, once the access unit has a slice, begin the next one.
    bool (*opens_unit)(uint8_t type);
    // Pictures whose time is known in decode order: every earlier picture is shown before them
    // and every later one after.
    bool (*is_idr)(uint8_t type);
};

// ITU-T H.264, 7.4.1.2.3: a delimiter, parameter set, SEI or prefix unit; and a slice with
// first_mb_in_slice 0, whose ue(v) code is the single bit 1.
const NalSyntax kH264 = {
    .subtype = platform::FourCCSubtype("H264"),
    .header_bytes = 1,
    .type = [](uint8_t byte) -> uint8_t { return byte & 0x1F; },
    .is_slice = [](uint8_t type) { return type >= 1 && type <= 5; },
    .opens_unit =
        [](uint8_t type) { return (type >= 6 && type <= 9) || (type >= 14 && type <= 18); },
    .is_idr = [](uint8_t type) { return type == 5; },
};

// ITU-T H.265, 7.4.2.4.4: a parameter set, delimiter, prefix SEI or reserved prefix unit; and a
// slice segment with first_slice_segment_in_pic_flag set.
const NalSyntax kHevc = {
    .subtype = platform::FourCCSubtype("HEVC"),
    .header_bytes = 2,
    .type = [](uint8_t byte) -> uint8_t { return (byte >> 1) & 0x3F; },
    .is_slice = [](uint8_t type) { return type <= 31; },
    .opens_unit =
        [](uint8_t type) {
            return (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
                   (type >= 48 && type <= 55);
        },
    .is_idr = [](uint8_t type) { return type == 19 || type == 20; },
};

// Access units of an Annex B byte stream (ITU-T H.264, B.1; ITU-T H.265, B.2). A unit ends where
// the start code of the next one begins, its zero_byte included.
class AnnexBSource final : public UnitSource {
public:
    AnnexBSource(const NalSyntax& syntax, REFERENCE_TIME frame_time)
        : syntax_(syntax), frame_time_(frame_time) {
        VIDEOINFOHEADER2 info{};
        info.AvgTimePerFrame = frame_time;
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        // The subtype's first field is the four-character code.
        info.bmiHeader.biCompression = syntax.subtype.Data1;
        SetType(MEDIATYPE_Video, syntax.subtype, FORMAT_VideoInfo2, info);
    }

    bool Next(Unit* unit) override {
        window_.Consume(delivered_);
        delivered_ = 0;
        bool have_slice = false;
        bool have_idr = false;
        size_t from = 0;
        for (;;) {
            scanner_.SetBuffer(ByteView(window_.data() + from, window_.size() - from));
            const uint8_t* const found = scanner_.FindNext();
            if (found == nullptr) {
                // The scanner stops where a start code with its header could still be cut off by
                // the window's end, and goes on from there once more of the file is read.
                from += scanner_.GetOffset();
                if (window_.Extend()) {
                    continue;
                }
                if (window_.size() == 0) {
                    return false;
                }
                // The rest of the file closes the last unit.
                return Deliver(window_.size(), have_idr, unit);
            }
            const uint8_t* const data = window_.data();
            // The short form's place; a zero before it is the long form's zero_byte.
            const size_t code =
                static_cast<size_t>(found - data) + (VQS_H264::StartCodeLength({found, 4}) == 4);
            const size_t header = code + 3;
            const uint8_t type = syntax_.type(data[header]);
            const bool slice = syntax_.is_slice(type);
            const bool first_slice = slice && (data[header + syntax_.header_bytes] & 0x80) != 0;
            if (have_slice && (syntax_.opens_unit(type) || first_slice)) {
                return Deliver(code > 0 && data[code - 1] == 0 ? code - 1 : code, have_idr, unit);
            }
            have_slice = have_slice || slice;
            have_idr = have_idr || syntax_.is_idr(type);
            from = header;
        }
    }

private:
    bool Deliver(size_t size, bool idr, Unit* unit) {
        delivered_ = size;
        *unit = Unit{.bytes = ByteView(window_.data(), size), .order = pictures_ * frame_time_};
        // The multiplexer derives the other pictures' times from the stream.
        if (idr) {
            unit->start = unit->order;
            unit->stop = unit->start + frame_time_;
        }
        ++pictures_;
        return true;
    }

    const NalSyntax& syntax_;
    // A start code is reported only with its header bytes and the slice header's first byte.
    VQS_H264::H264Parser scanner_{4 + syntax_.header_bytes};
    const REFERENCE_TIME frame_time_;
    size_t delivered_ = 0;
    int64_t pictures_ = 0;
};

// ISO/IEC 14496-3, 1.A.2.2: the fixed and variable header of an ADTS frame, and the samples of
// each of its raw data blocks.
constexpr size_t kAdtsHeaderBytes = 7;
constexpr uint32_t kSamplesPerRawDataBlock = 1024;
constexpr WORD kWaveFormatAac = 0x00FF;
constexpr WORD kAacBitsPerSample = 16;

// ADTS frames, each timed by the samples before it.
class AdtsSource final : public UnitSource {
public:
    // False when the file does not begin with an ADTS header.
    bool Begin() override {
        VQS_AAC::AACHdr header;
        if (!Fill(kAdtsHeaderBytes) || !header.Parse(ByteView(window_.data(), window_.size()))) {
            return false;
        }
        sample_rate_ = header.samplingFrequency;
        // No AudioSpecificConfig after the structure: the multiplexer reads the ADTS headers.
        WAVEFORMATEX wave{};
        wave.wFormatTag = kWaveFormatAac;
        wave.nChannels = header.channels;
        wave.nSamplesPerSec = sample_rate_;
        wave.wBitsPerSample = kAacBitsPerSample;
        wave.nBlockAlign = static_cast<WORD>(wave.nChannels * kAacBitsPerSample / 8);
        wave.nAvgBytesPerSec = sample_rate_ * wave.nBlockAlign;
        SetType(MEDIATYPE_Audio, platform::WaveTagSubtype(kWaveFormatAac), FORMAT_WaveFormatEx,
                wave);
        return true;
    }

    bool Next(Unit* unit) override {
        window_.Consume(delivered_);
        delivered_ = 0;
        if (!Fill(kAdtsHeaderBytes)) {
            return false;
        }
        VQS_AAC::AACHdr header;
        if (!header.Parse(ByteView(window_.data(), window_.size())) ||
            !Fill(header.aac_frame_length)) {
            broken_ = true;
            return false;
        }
        const uint32_t frame_samples =
            kSamplesPerRawDataBlock * (header.number_of_raw_data_blocks_in_frame + 1);
        delivered_ = header.aac_frame_length;
        *unit = Unit{.bytes = ByteView(window_.data(), delivered_),
                     .start = Time(samples_),
                     .stop = Time(samples_ + frame_samples)};
        unit->order = unit->start;
        samples_ += frame_samples;
        return true;
    }

private:
    bool Fill(size_t bytes) {
        while (window_.size() < bytes) {
            if (!window_.Extend()) {
                return false;
            }
        }
        return true;
    }

    REFERENCE_TIME Time(uint64_t samples) const {
        return static_cast<REFERENCE_TIME>(samples * kUnitsPerSecond / sample_rate_);
    }

    uint32_t sample_rate_ = 0;
    uint64_t samples_ = 0;
    size_t delivered_ = 0;
};

}  // namespace

bool FileWindow::Open(const std::filesystem::path& path) {
    file_.reset(std::fopen(path.c_str(), "rb"));
    return file_ != nullptr;
}

bool FileWindow::Extend() {
    if (file_ == nullptr) {
        return false;
    }
    if (buffer_.size() - end_ < kReadBytes) {
        // Move the window to the front, and grow the buffer when the window alone fills it.
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        if (buffer_.size() - end_ < kReadBytes) {
            buffer_.resize(end_ + 2 * kReadBytes);
        }
    }
    const size_t read = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_.get());
    end_ += read;
    if (read == 0) {
        failed_ = std::ferror(file_.get()) != 0;
        file_.reset();
        return false;
    }
    return true;
}

std::unique_ptr<UnitSource> UnitSource::Open(const std::filesystem::path& path,
                                             REFERENCE_TIME frame_time) {
    const std::string extension = path.extension().string();
    std::unique_ptr<UnitSource> source;
    if (extension == ".h264" || extension == ".264") {
        source = std::make_unique<AnnexBSource>(kH264, frame_time);
    } else if (extension == ".hevc" || extension == ".265") {
        source = std::make_unique<AnnexBSource>(kHevc, frame_time);
    } else if (extension == ".aac") {
        source = std::make_unique<AdtsSource>();
    } else {
        return nullptr;
    }
    if (!source->window_.Open(path) || !source->Begin()) {
        return nullptr;
    }
    return source;
}

}  // namespace bench
