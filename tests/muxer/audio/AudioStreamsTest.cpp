// The audio streams fed with streams that FFmpeg encodes, as a source filter would deliver them:
// one timed buffer per frame, or the bytes in pieces of odd sizes without times. A small stand-in
// for the writer takes each queued sample at once, so the buffer is released as in a real run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numeric>
#include <sstream>

#include "MP4BOX/MP4IOWriteMemory.h"
#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/TestDevices.h"
#include "muxer/audio/MP4MuxerStreamAAC.h"
#include "muxer/audio/MP4MuxerStreamAC3.h"
#include "muxer/audio/MP4MuxerStreamMpegAudio.h"
#include "muxer/audio/MP4MuxerStreamPCM.h"
#include "support/Files.h"
#include "support/Shell.h"
#include "support/TestBytes.h"

namespace ZOLTMUX {
namespace {

using ZOLT_BOX::BOX_SampleEntryAudio;

// An elementary stream and the packets that FFmpeg's demuxer cuts from it.
struct Encoded {
    Bytes file;
    // The packets as they stand in the file, headers included.
    std::vector<Bytes> frames;
    // What each sample of an MP4 track holds: the frames, or the ADTS frames' raw data.
    std::vector<Bytes> samples;
    uint32_t rate = 0;
    uint32_t samples_per_frame = 0;
};

// The packets of a file as FFmpeg copies them out: sizes from framecrc, bytes from the data muxer.
std::vector<Bytes> Packets(const test::TempDir& dir, const std::string& file,
                           const std::string& options) {
    test::Ffmpeg("-i " + file + " -map 0 -c copy " + options + " -f tee '[f=framecrc]" +
                 dir / "packets.txt" + "|[f=data]" + dir / "packets.bin" + "'");
    const Bytes bytes = test::LoadFile(dir / "packets.bin");
    std::istringstream lines(test::LoadText(dir / "packets.txt"));
    std::vector<Bytes> packets;
    size_t at = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string field;
        for (int i = 0; i < 5; ++i) {
            std::getline(fields, field, ',');
        }
        const size_t size = std::stoul(field);
        packets.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
        at += size;
    }
    EXPECT_EQ(at, bytes.size());
    return packets;
}

Encoded Encode(const std::string& name, const std::string& source, const std::string& codec,
               const std::string& format, uint32_t rate, uint32_t samples_per_frame) {
    const test::TempDir dir;
    const std::string file = dir / name;
    test::Ffmpeg("-f lavfi -i " + source + " " + codec + " -f " + format + " " + file);
    Encoded encoded;
    encoded.file = test::LoadFile(file);
    encoded.frames = Packets(dir, file, "");
    encoded.samples =
        format == "adts" ? Packets(dir, file, "-bsf:a aac_adtstoasc") : encoded.frames;
    encoded.rate = rate;
    encoded.samples_per_frame = samples_per_frame;
    return encoded;
}

std::string Sine(uint32_t rate, const std::string& seconds = "1.3") {
    return "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + seconds;
}

// The streams, made once for all the cases.
const Encoded& Stream(const std::string& key) {
    static const std::map<std::string, Encoded> streams = [] {
        std::map<std::string, Encoded> made;
        made["adts"] =
            Encode("a.aac", Sine(44100), "-ac 2 -c:a aac -b:a 128k", "adts", 44100, 1024);
        made["ac3"] = Encode("a.ac3", Sine(48000), "-ac 2 -c:a ac3 -b:a 384k", "ac3", 48000, 1536);
        // No Xing frame and no ID3 tag: FFmpeg's demuxer would not count them as packets.
        const std::string plain_mp3 = " -write_xing 0 -id3v2_version 0";
        made["mp3"] = Encode("a.mp3", Sine(44100), "-c:a libmp3lame -b:a 128k" + plain_mp3, "mp3",
                             44100, 1152);
        made["mp3-22050"] =
            Encode("b.mp3", Sine(22050), "-c:a libmp3lame -b:a 64k" + plain_mp3, "mp3", 22050, 576);
        return made;
    }();
    return streams.at(key);
}

// A media type with its own copy of a format block.
struct MediaType {
    AM_MEDIA_TYPE type{};
    Bytes format;

    MediaType(const GUID& format_type, Bytes block) : format(std::move(block)) {
        type.majortype = MEDIATYPE_Audio;
        type.formattype = format_type;
        type.cbFormat = static_cast<ULONG>(format.size());
        type.pbFormat = format.empty() ? nullptr : format.data();
    }
    // The type points into its own block.
    MediaType(const MediaType&) = delete;
    MediaType& operator=(const MediaType&) = delete;
};

void PutLittle(Bytes* bytes, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes->push_back(static_cast<uint8_t>(value >> 8 * i));
    }
}

// A WAVEFORMATEX followed by `extra`, with a cbSize of the extra bytes unless one is given.
Bytes WaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t byte_rate,
                 uint16_t block_align, uint16_t bits, ByteView extra = {}, int cb_size = -1) {
    Bytes block;
    PutLittle(&block, tag, 2);
    PutLittle(&block, channels, 2);
    PutLittle(&block, rate, 4);
    PutLittle(&block, byte_rate, 4);
    PutLittle(&block, block_align, 2);
    PutLittle(&block, bits, 2);
    PutLittle(&block, cb_size < 0 ? extra.size() : static_cast<size_t>(cb_size), 2);
    block.insert(block.end(), extra.begin(), extra.end());
    return block;
}

MediaType WaveType(Bytes block) {
    return MediaType(FORMAT_WaveFormatEx, std::move(block));
}

// Stands in for the writer: every queued sample is written at once into one memory buffer.
class AudioStreamTest : public ::testing::Test {
protected:
    static constexpr int32_t kOutputBytes = 64 << 20;

    void SetUp() override { ASSERT_EQ(output_.Allocate(kOutputBytes), S_OK); }

    template <class Stream>
    Stream* Add(const AM_MEDIA_TYPE& type) {
        auto stream = std::make_unique<Stream>(&list_);
        if (FAILED(stream->SetMediaType(&type))) {
            ADD_FAILURE() << "the media type is refused";
            return nullptr;
        }
        return static_cast<Stream*>(list_.AddStream(std::move(stream)));
    }

    void Drain(MP4MuxerStream* stream) {
        while (!stream->pending.empty()) {
            ASSERT_EQ(stream->WriteFrontSample(&output_), S_OK);
        }
    }

    // One buffer per frame, timed from `first_start` on by the frame count.
    void FeedTimedFrames(MP4MuxerStream* stream, const Encoded& encoded,
                         REFERENCE_TIME first_start = 0) {
        for (size_t i = 0; i < encoded.frames.size(); ++i) {
            const REFERENCE_TIME start = first_start + static_cast<REFERENCE_TIME>(i) *
                                                           encoded.samples_per_frame *
                                                           kUnitsPerSecond / encoded.rate;
            const Bytes& frame = encoded.frames[i];
            ASSERT_TRUE(SUCCEEDED(stream->Receive(frame.data(), static_cast<uint32_t>(frame.size()),
                                                  start, kNoTime, kNoTime)));
            Drain(stream);
        }
        ASSERT_EQ(stream->EndOfStream(), S_OK);
        Drain(stream);
    }

    // The file in pieces of sizes that cut headers and frames anywhere; only the first is timed.
    void FeedUntimedPieces(MP4MuxerStream* stream, ByteView file) {
        static constexpr size_t kPieces[] = {1, 5, 13, 333, 4096, 2, 777};
        size_t at = 0;
        for (size_t i = 0; at < file.size(); ++i) {
            const size_t size = std::min(kPieces[i % std::size(kPieces)], file.size() - at);
            ASSERT_TRUE(SUCCEEDED(stream->Receive(file.data() + at, static_cast<uint32_t>(size),
                                                  at == 0 ? 0 : kNoTime, kNoTime, kNoTime)));
            Drain(stream);
            at += size;
        }
        ASSERT_EQ(stream->EndOfStream(), S_OK);
        Drain(stream);
    }

    Bytes WrittenBytes(const WrittenSampleRecord& record) const {
        const uint8_t* const first = output_.GetBuffer() + record.file_offset;
        return Bytes(first, first + record.size);
    }

    std::unique_ptr<ZOLT_BOX::BOX_TRAK> Track(MP4MuxerStream* stream) {
        auto trak = std::make_unique<ZOLT_BOX::BOX_TRAK>();
        EXPECT_EQ(trak->Init(), S_OK);
        EXPECT_EQ(stream->BuildTrack(trak.get()), S_OK);
        return trak;
    }

    static BOX_SampleEntryAudio* Entry(const ZOLT_BOX::BOX_TRAK& trak) {
        const auto& entries = trak.mdia->minf->stbl->stsd->children;
        return entries.size() == 1 ? dynamic_cast<BOX_SampleEntryAudio*>(entries[0].get())
                                   : nullptr;
    }

    static int64_t SttsTotal(const ZOLT_BOX::BOX_TRAK& trak, uint64_t* samples = nullptr) {
        int64_t total = 0;
        uint64_t count = 0;
        for (const auto& entry : trak.mdia->minf->stbl->stts->entries) {
            total += int64_t{entry.sample_count} * entry.sample_delta;
            count += entry.sample_count;
        }
        if (samples != nullptr) {
            *samples = count;
        }
        return total;
    }

    // Every packet is a sample with the packet's bytes, the last one included, and the samples
    // last as long as the frames, within a tick.
    void ExpectTrackOf(MP4MuxerStream* stream, const Encoded& encoded) {
        ASSERT_EQ(stream->written.size(), encoded.samples.size());
        for (size_t i = 0; i < encoded.samples.size(); ++i) {
            if (WrittenBytes(stream->written[i]) != encoded.samples[i]) {
                ADD_FAILURE() << "sample " << i << " of " << encoded.samples.size()
                              << " differs from the packet";
                break;
            }
        }
        const auto trak = Track(stream);
        ASSERT_NE(Entry(*trak), nullptr);
        EXPECT_EQ(trak->mdia->mdhd->timescale, encoded.rate);
        uint64_t samples = 0;
        const int64_t duration = SttsTotal(*trak, &samples);
        EXPECT_EQ(samples, encoded.samples.size());
        EXPECT_NEAR(duration, int64_t{encoded.samples_per_frame} * encoded.samples.size(), 1);
        EXPECT_NEAR(trak->mdia->mdhd->duration, duration, 1);
        std::vector<uint32_t> sizes;
        for (const Bytes& sample : encoded.samples) {
            sizes.push_back(static_cast<uint32_t>(sample.size()));
        }
        EXPECT_EQ(trak->mdia->minf->stbl->stsz->sizes, sizes);
    }

    MP4MuxerStreamList list_;
    MP4IOWriteMemory output_;
};

const MediaType kAdtsType(GUID_NULL, {});

TEST_F(AudioStreamTest, AdtsFramesBecomeTheirRawDataWhetherTimedOrInPieces) {
    const Encoded& adts = Stream("adts");
    auto* const timed = Add<MP4MuxerStreamAAC>(kAdtsType.type);
    FeedTimedFrames(timed, adts);
    ExpectTrackOf(timed, adts);
    auto* const pieces = Add<MP4MuxerStreamAAC>(kAdtsType.type);
    FeedUntimedPieces(pieces, adts.file);
    ExpectTrackOf(pieces, adts);

    // LC (object type 2) at 44100 Hz (index 4) in stereo: 00010 0100 0010 000.
    const auto trak = Track(pieces);
    const auto* const esds = Entry(*trak)->FindChild<ZOLT_BOX::BOX_ESDS>(FourCC("esds"));
    ASSERT_NE(esds, nullptr);
    const auto& config = esds->descriptor.decoderConfig;
    EXPECT_EQ(config.objectTypeIndication, 0x40);
    EXPECT_EQ(config.streamType, 5);
    EXPECT_EQ(test::Copy(config.decSpecificInfo.rawConfig.GetData()), test::Hex("12 10"));
    EXPECT_EQ(Entry(*trak)->channelcount, 2);
    EXPECT_EQ(Entry(*trak)->samplerate, 44100u);
}

TEST_F(AudioStreamTest, Ac3AndMpegAudioFramesAreWholeSamples) {
    const Encoded& ac3 = Stream("ac3");
    const Encoded& mp3 = Stream("mp3");
    const Encoded& mp3_low = Stream("mp3-22050");
    const MediaType ac3_type = WaveType(WaveFormat(0x2000, 2, 48000, 48000, 1536, 0));
    const MediaType mp3_type = WaveType(WaveFormat(0x55, 2, 44100, 16000, 1, 0));
    const MediaType mp3_low_type = WaveType(WaveFormat(0x55, 1, 22050, 8000, 1, 0));

    auto* const ac3_timed = Add<MP4MuxerStreamAC3>(ac3_type.type);
    FeedTimedFrames(ac3_timed, ac3);
    ExpectTrackOf(ac3_timed, ac3);
    auto* const ac3_pieces = Add<MP4MuxerStreamAC3>(ac3_type.type);
    FeedUntimedPieces(ac3_pieces, ac3.file);
    ExpectTrackOf(ac3_pieces, ac3);

    for (const auto& [encoded, type] : {std::pair{&mp3, &mp3_type}, {&mp3_low, &mp3_low_type}}) {
        auto* const timed = Add<MP4MuxerStreamMpegAudio>(type->type);
        FeedTimedFrames(timed, *encoded);
        ExpectTrackOf(timed, *encoded);
        auto* const pieces = Add<MP4MuxerStreamMpegAudio>(type->type);
        FeedUntimedPieces(pieces, encoded->file);
        ExpectTrackOf(pieces, *encoded);
    }
}

TEST_F(AudioStreamTest, SampleEntriesDescribeTheCodec) {
    const MediaType ac3_type(GUID_NULL, {});
    auto* const ac3 = Add<MP4MuxerStreamAC3>(ac3_type.type);
    FeedUntimedPieces(ac3, Stream("ac3").file);
    const auto ac3_trak = Track(ac3);
    BOX_SampleEntryAudio* const ac3_entry = Entry(*ac3_trak);
    ASSERT_NE(ac3_entry, nullptr);
    EXPECT_EQ(ac3_entry->type, FourCC("ac-3"));
    EXPECT_EQ(ac3_entry->samplerate, 48000u);
    EXPECT_EQ(ac3_entry->channelcount, 2);
    const auto* const dac3 = ac3_entry->FindChild<ZOLT_BOX::BOX_DAC3>(FourCC("dac3"));
    ASSERT_NE(dac3, nullptr);
    // ETSI TS 102 366 Table 4.13 and F.4: 384 kbit/s is code 14; 48 kHz is fscod 0; stereo is
    // acmod 2.
    EXPECT_EQ(dac3->bit_rate_code, 14);
    EXPECT_EQ(dac3->fscod, 0);
    EXPECT_EQ(dac3->acmod, 2);
    EXPECT_EQ(dac3->bsid, 8);

    // ISO/IEC 14496-1 Table 5: 0x6B for MPEG-1 audio (32 to 48 kHz), 0x69 for the lower rates of
    // MPEG-2.
    struct Case {
        uint16_t tag;
        uint32_t rate;
        Bytes layer;
        uint8_t object_type;
    };
    const Case cases[] = {
        {0x55, 44100, {}, 0x6B},
        {0x55, 22050, {}, 0x69},
        {0x55, 32000, {}, 0x6B},
        {0x50, 48000, test::Hex("0200") /* fwHeadLayer */, 0x69},
        {0x50, 24000, test::Hex("0100"), 0x6B},
    };
    for (const Case& c : cases) {
        Bytes extra = c.layer;
        if (!extra.empty()) {
            extra.resize(40 - 18);
        }
        const MediaType type = WaveType(WaveFormat(c.tag, 2, c.rate, 16000, 1, 0, extra));
        auto* const stream = Add<MP4MuxerStreamMpegAudio>(type.type);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->ObjectTypeIndication(), c.object_type) << c.rate;
    }
}

TEST_F(AudioStreamTest, RawAacTakesEachBufferAsAFrameOfTheConfiguration) {
    const Encoded& adts = Stream("adts");
    // The configuration that FFmpeg's MP4 muxer stores for this stream: LC, 44100 Hz, stereo.
    const MediaType type = WaveType(WaveFormat(0xFF, 2, 44100, 16000, 1, 0, test::Hex("12 10")));
    auto* const stream = Add<MP4MuxerStreamAAC>(type.type);
    for (const Bytes& sample : adts.samples) {
        ASSERT_EQ(stream->Receive(sample.data(), static_cast<uint32_t>(sample.size()), kNoTime,
                                  kNoTime, kNoTime),
                  S_OK);
        Drain(stream);
    }
    ASSERT_EQ(stream->EndOfStream(), S_OK);
    // 1024 × 10^7 / 44100 = 232199 units, each frame starting where the previous one ended.
    ASSERT_GE(stream->written.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(REFERENCE_TIME{stream->written[i].start}, 232199 * i);
    }
    ExpectTrackOf(stream, adts);
}

TEST_F(AudioStreamTest, AConfigurationTheWriterCannotRepeatIsCarriedUnchanged) {
    // An escaped object type (31, then 42 − 32 = 10 in six bits), 48 kHz, stereo.
    const Bytes escaped = test::Bits().U(5, 31).U(6, 10).U(4, 3).U(4, 2).ToBytes();
    // LC at 48 kHz with channel configuration 0: a GASpecificConfig and a program config element
    // of one front channel pair (ISO/IEC 14496-3 4.4.1.1), aligned, with no comment.
    const Bytes with_pce = test::Bits()
                               .U(5, 2)
                               .U(4, 3)
                               .U(4, 0)
                               .U(1, 0)
                               .U(1, 0)
                               .U(1, 0)
                               .U(4, 0)
                               .U(2, 1)
                               .U(4, 3)
                               .U(4, 1)
                               .U(4, 0)
                               .U(4, 0)
                               .U(2, 0)
                               .U(3, 0)
                               .U(4, 0)
                               .U(1, 0)
                               .U(1, 0)
                               .U(1, 0)
                               .U(1, 1)
                               .U(4, 0)
                               .U(1, 0)
                               .U(8, 0)
                               .ToBytes();
    for (const Bytes& config : {escaped, with_pce}) {
        const MediaType type = WaveType(WaveFormat(0xFF, 2, 48000, 16000, 1, 0, config));
        auto* const stream = Add<MP4MuxerStreamAAC>(type.type);
        const Bytes frame(200, 0x21);
        ASSERT_EQ(stream->Receive(frame.data(), 200, 0, kNoTime, kNoTime), S_OK);
        Drain(stream);
        const auto trak = Track(stream);
        const auto* const esds = Entry(*trak)->FindChild<ZOLT_BOX::BOX_ESDS>(FourCC("esds"));
        ASSERT_NE(esds, nullptr);
        EXPECT_EQ(test::Copy(esds->descriptor.decoderConfig.decSpecificInfo.rawConfig.GetData()),
                  config);
    }
}

TEST_F(AudioStreamTest, AdtsConfigurationIsWrittenFromTheHeaderFields) {
    // FF F1 4C 80 ...: MPEG-4, no CRC, LC, 48 kHz (index 3), two channels, a frame of 16 bytes.
    // Its AudioSpecificConfig: 00010 0011 0010 000 = 11 90.
    Bytes frame = test::Hex("FF F1 4C 80 02 1F FC");
    frame.resize(16, 0x5A);
    Bytes stream_bytes;
    for (int i = 0; i < 3; ++i) {
        stream_bytes.insert(stream_bytes.end(), frame.begin(), frame.end());
    }
    auto* const stream = Add<MP4MuxerStreamAAC>(kAdtsType.type);
    ASSERT_TRUE(SUCCEEDED(stream->Receive(stream_bytes.data(), 48, 0, kNoTime, kNoTime)));
    Drain(stream);
    // The third frame waits for the next sync word, until the stream ends.
    EXPECT_EQ(stream->written.size(), 2u);
    ASSERT_EQ(stream->EndOfStream(), S_OK);
    Drain(stream);
    ASSERT_EQ(stream->written.size(), 3u);
    EXPECT_EQ(WrittenBytes(stream->written[2]), Bytes(9, 0x5A));
    EXPECT_EQ(REFERENCE_TIME{stream->written[2].end}, 3 * 213333);
    const auto trak = Track(stream);
    const auto* const esds = Entry(*trak)->FindChild<ZOLT_BOX::BOX_ESDS>(FourCC("esds"));
    ASSERT_NE(esds, nullptr);
    EXPECT_EQ(test::Copy(esds->descriptor.decoderConfig.decSpecificInfo.rawConfig.GetData()),
              test::Hex("11 90"));
}

TEST_F(AudioStreamTest, DurationsLieOnTheNormalisedTimeline) {
    // A recording whose times begin at one hour.
    constexpr REFERENCE_TIME kOneHour = 3600 * kUnitsPerSecond;
    const Encoded& adts = Stream("adts");
    auto* const stream = Add<MP4MuxerStreamAAC>(kAdtsType.type);
    const size_t half = adts.frames.size() / 2;
    for (size_t i = 0; i < adts.frames.size(); ++i) {
        if (i == half) {
            ASSERT_EQ(list_.NormaliseStartTimes(), S_OK);
        }
        const Bytes& frame = adts.frames[i];
        ASSERT_TRUE(SUCCEEDED(stream->Receive(frame.data(), static_cast<uint32_t>(frame.size()),
                                              kOneHour + static_cast<REFERENCE_TIME>(i) * 232199,
                                              kNoTime, kNoTime)));
        Drain(stream);
    }
    ASSERT_EQ(stream->EndOfStream(), S_OK);
    Drain(stream);
    ASSERT_EQ(list_.NormaliseStartTimes(), S_OK);
    EXPECT_EQ(REFERENCE_TIME{stream->written.front().start}, 0);
    ExpectTrackOf(stream, adts);
}

// The streams that take one buffer a sample time it from the buffer's own start, which must move
// with the timeline as the cut frames' times do: a fragmented or split file normalises it while
// buffers still arrive.
TEST_F(AudioStreamTest, BufferSamplesAfterANormalisationStayOnTheNormalisedTimeline) {
    constexpr REFERENCE_TIME kOneHour = 3600 * kUnitsPerSecond;
    struct Case {
        const char* name;
        bool pcm;
        Bytes format;
        uint32_t buffer_bytes;
        // 1024 × 10^7 / 44100 for a raw AAC frame; 19200 bytes of 16-bit stereo at 48 kHz.
        REFERENCE_TIME duration;
    };
    const Case cases[] = {
        {"raw AAC", false, WaveFormat(0xFF, 2, 44100, 16000, 1, 0, test::Hex("12 10")), 300,
         232199},
        {"PCM", true, WaveFormat(1, 2, 48000, 192000, 4, 16), 19200, 1'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaType type = WaveType(c.format);
        MP4MuxerStreamAudio* const stream =
            c.pcm ? static_cast<MP4MuxerStreamAudio*>(Add<MP4MuxerStreamPCM>(type.type))
                  : Add<MP4MuxerStreamAAC>(type.type);
        ASSERT_NE(stream, nullptr);
        const Bytes buffer(c.buffer_bytes, 0);
        for (int i = 0; i < 6; ++i) {
            if (i == 3) {
                ASSERT_EQ(list_.NormaliseStartTimes(), S_OK);
            }
            ASSERT_EQ(stream->Receive(buffer.data(), c.buffer_bytes, kOneHour + i * c.duration,
                                      kNoTime, kNoTime),
                      S_OK);
            Drain(stream);
        }
        ASSERT_EQ(stream->written.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(REFERENCE_TIME{stream->written[i].start}, i * c.duration) << "sample " << i;
        }
        EXPECT_EQ(stream->next_sample_time, 6 * c.duration);
        // The next case normalises a timeline of its own.
        list_.RemoveStream(stream);
    }
}

TEST_F(AudioStreamTest, ALateFirstFrameAbsorbsTheGap) {
    auto* const stream = Add<MP4MuxerStreamAC3>(MediaType(GUID_NULL, {}).type);
    FeedTimedFrames(stream, Stream("ac3"), 5'000'000);
    const auto trak = Track(stream);
    const auto& entries = trak->mdia->minf->stbl->stts->entries;
    ASSERT_GE(entries.size(), 2u);
    // Half a second at 48 kHz before the first frame of 1536 samples.
    EXPECT_EQ(entries[0].sample_count, 1u);
    EXPECT_EQ(entries[0].sample_delta, 24000u + 1536u);
    EXPECT_EQ(entries[1].sample_delta, 1536u);
}

// PCM as WAVE carries it: 8-bit unsigned, the deeper forms signed little-endian.
TEST_F(AudioStreamTest, PcmFramesAreSamplesAndBuffersAreChunks) {
    struct Case {
        const char* codec;
        uint32_t rate;
        uint16_t bits;
        uint32_t entry_type;
        uint32_t written_rate;  // the 16.16 field holds no rate above 65535
    };
    const Case cases[] = {
        {"pcm_u8", 44100, 8, FourCC("raw "), 44100},
        {"pcm_s16le", 48000, 16, FourCC("sowt"), 48000},
        {"pcm_s24le", 48000, 24, FourCC("sowt"), 48000},
        {"pcm_s16le", 96000, 16, FourCC("sowt"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec + std::string(" at ") + std::to_string(c.rate));
        const test::TempDir dir;
        test::Ffmpeg("-f lavfi -i " + Sine(c.rate, "0.5") + " -ac 2 -c:a " + c.codec + " -f " +
                     std::string(c.codec).substr(4) + " " + dir / "a.pcm");
        const Bytes pcm = test::LoadFile(dir / "a.pcm");
        const uint16_t frame = static_cast<uint16_t>(2 * c.bits / 8);
        const MediaType type = WaveType(WaveFormat(1, 2, c.rate, c.rate * frame, frame, c.bits));
        auto* const stream = Add<MP4MuxerStreamPCM>(type.type);
        ASSERT_NE(stream, nullptr);
        // Buffers of a tenth of a second, timed; the last one short.
        const size_t piece = c.rate / 10 * frame;
        for (size_t at = 0; at < pcm.size(); at += piece) {
            const size_t size = std::min(piece, pcm.size() - at);
            ASSERT_EQ(stream->Receive(pcm.data() + at, static_cast<uint32_t>(size),
                                      static_cast<REFERENCE_TIME>(at / piece) * 1'000'000, kNoTime,
                                      kNoTime),
                      S_OK);
            Drain(stream);
        }
        ASSERT_EQ(stream->EndOfStream(), S_OK);
        const auto trak = Track(stream);
        BOX_SampleEntryAudio* const entry = Entry(*trak);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->type, c.entry_type);
        EXPECT_EQ(entry->samplesize, c.bits);
        const uint64_t frames = pcm.size() / frame;
        EXPECT_EQ(frames, c.rate / 2);
        EXPECT_EQ(trak->mdia->minf->stbl->stsz->sample_size, 1u);
        EXPECT_EQ(trak->mdia->minf->stbl->stsz->sample_count, frames);
        uint64_t samples = 0;
        EXPECT_EQ(SttsTotal(*trak, &samples), static_cast<int64_t>(frames));
        EXPECT_EQ(samples, frames);
        EXPECT_EQ(trak->mdia->minf->stbl->stco->chunk_offsets.size(), stream->written.size());
        for (size_t i = 0; i < stream->written.size(); ++i) {
            const auto first = pcm.begin() + static_cast<ptrdiff_t>(i * piece);
            EXPECT_EQ(WrittenBytes(stream->written[i]),
                      Bytes(first, first + stream->written[i].size));
        }

        // The rate field of the entry as written: bytes 32 to 35, 16.16 fixed point.
        MP4IOWriteMemory io;
        ASSERT_EQ(io.Allocate(256), S_OK);
        ASSERT_EQ(entry->Write(&io), S_OK);
        EXPECT_EQ(FromBigEndian(ByteView(io.GetBuffer() + 32, 4)), uint64_t{c.written_rate} << 16);
    }
}

TEST_F(AudioStreamTest, ALateBufferGivesItsFirstFrameTheGap) {
    // 16-bit stereo at 48 kHz in buffers of 4800 frames; the third comes 1 ms late.
    const MediaType type = WaveType(WaveFormat(1, 2, 48000, 192000, 4, 16));
    auto* const stream = Add<MP4MuxerStreamPCM>(type.type);
    const Bytes buffer(19200, 0);
    for (const REFERENCE_TIME start : {0, 1'000'000, 2'010'000}) {
        ASSERT_EQ(stream->Receive(buffer.data(), 19200, start, kNoTime, kNoTime), S_OK);
        Drain(stream);
    }
    const auto trak = Track(stream);
    using Entry = ZOLT_BOX::BOX_STTS::Entry;
    EXPECT_THAT(trak->mdia->minf->stbl->stts->entries,
                ::testing::ElementsAre(Entry{9600, 1}, Entry{1, 49}, Entry{4799, 1}));
    EXPECT_THAT(trak->mdia->minf->stbl->stsc->entries,
                ::testing::ElementsAre(ZOLT_BOX::BOX_STSC::Entry{1, 4800, 1}));
}

// A block shorter than it claims, or one whose numbers would be divided by while 0, refuses the
// media type; the caller's block is never written to.
TEST_F(AudioStreamTest, MalformedFormatBlocksAreRefusedAndLeftAlone) {
    struct Case {
        const char* what;
        Bytes block;
        bool pcm;
    };
    const Bytes good = WaveFormat(1, 2, 48000, 192000, 4, 16);
    Bytes short_block = good;
    short_block.resize(16);
    const Case cases[] = {
        {"block shorter than the structure", short_block, true},
        {"cbSize beyond the block", WaveFormat(1, 2, 48000, 192000, 4, 16, {}, 4), true},
        {"no rate", WaveFormat(1, 2, 0, 192000, 4, 16), true},
        {"no byte rate", WaveFormat(1, 2, 48000, 0, 4, 16), true},
        {"no channels", WaveFormat(1, 0, 48000, 192000, 4, 16), true},
        {"no bits", WaveFormat(1, 2, 48000, 192000, 4, 0), true},
        {"extensible without its part", WaveFormat(0xFFFE, 2, 48000, 192000, 4, 16, Bytes(4)),
         true},
        {"AAC cbSize beyond the block", WaveFormat(0xFF, 2, 48000, 0, 1, 0, test::Hex("11 90"), 9),
         false},
        // Sampling frequency index 13 is reserved: no rate for raw frames.
        {"AAC without a rate", WaveFormat(0xFF, 2, 48000, 0, 1, 0, test::Hex("16 90")), false},
    };
    for (const Case& c : cases) {
        const MediaType type = WaveType(c.block);
        MP4MuxerStreamPCM pcm(&list_);
        MP4MuxerStreamAAC aac(&list_);
        const HRESULT hr = c.pcm ? pcm.SetMediaType(&type.type) : aac.SetMediaType(&type.type);
        EXPECT_TRUE(FAILED(hr)) << c.what;
        EXPECT_EQ(type.format, c.block) << c.what;
    }
    const MediaType no_wave(GUID_NULL, {});
    MP4MuxerStreamMpegAudio mpeg(&list_);
    EXPECT_TRUE(FAILED(mpeg.SetMediaType(&no_wave.type)));
    const MediaType fine = WaveType(good);
    MP4MuxerStreamPCM pcm(&list_);
    EXPECT_EQ(pcm.SetMediaType(&fine.type), S_OK);
}

// The four kinds of track through the manager and the writer into one file that FFmpeg reads.
TEST(AudioStreamsThroughTheManagerTest, MakeAFileWhoseTracksFfmpegReadsWhole) {
    struct Input {
        GUID subtype;
        Bytes format;
        ByteView bytes;
        const char* codec;
        size_t packets;
    };
    const test::TempDir dir;
    test::Ffmpeg("-f lavfi -i " + Sine(22050, "0.5") + " -c:a pcm_u8 -f u8 " + dir / "a.pcm");
    const Bytes pcm = test::LoadFile(dir / "a.pcm");
    const Input inputs[] = {
        {platform::WaveTagSubtype(0xFF),
         {},
         Stream("adts").file,
         "aac",
         Stream("adts").frames.size()},
        {MEDIASUBTYPE_DOLBY_AC3, {}, Stream("ac3").file, "ac3", Stream("ac3").frames.size()},
        {platform::WaveTagSubtype(0x55), WaveFormat(0x55, 1, 22050, 8000, 1, 0),
         Stream("mp3-22050").file, "mp3", Stream("mp3-22050").frames.size()},
        {platform::WaveTagSubtype(1), WaveFormat(1, 1, 22050, 22050, 1, 8), pcm, "pcm_u8", 0},
    };
    MP4MuxerManager manager;
    const auto output = platform::StreamObject::Make<test::MemoryStream>();
    manager.Reset();
    ASSERT_EQ(manager.SetOutput(output.Get(), nullptr), S_OK);
    manager.Start(WriterSettings{});
    std::vector<MediaType> types;
    for (const Input& input : inputs) {
        MediaType type(input.format.empty() ? GUID_NULL : FORMAT_WaveFormatEx, input.format);
        type.type.subtype = input.subtype;
        MP4MuxerStream* const stream = manager.CreateStream(&type.type);
        ASSERT_NE(stream, nullptr) << input.codec;
        constexpr size_t kPiece = 1000;
        for (size_t at = 0; at < input.bytes.size(); at += kPiece) {
            const size_t size = std::min(kPiece, input.bytes.size() - at);
            ASSERT_TRUE(SUCCEEDED(manager.Receive(stream, input.bytes.data() + at,
                                                  static_cast<uint32_t>(size),
                                                  at == 0 ? 0 : kNoTime, kNoTime, kNoTime)));
        }
    }
    ASSERT_EQ(manager.Stop(), S_OK);
    test::SaveFile(dir / "out.mp4", output->Contents());

    for (size_t i = 0; i < std::size(inputs); ++i) {
        std::istringstream probed(
            test::Ffprobe("-select_streams " + std::to_string(i) +
                          " -count_packets -show_entries stream=codec_name,nb_read_packets"
                          " -of default=nw=1:nk=1 " +
                          dir / "out.mp4"));
        std::string codec;
        std::string packets;
        probed >> codec >> packets;
        EXPECT_EQ(codec, inputs[i].codec);
        if (inputs[i].packets != 0) {
            EXPECT_EQ(packets, std::to_string(inputs[i].packets)) << codec;
        }
    }
    // The whole PCM comes back, as unsigned 8-bit samples.
    test::Ffmpeg("-i " + dir / "out.mp4" + " -map 0:3 -c copy -f u8 " + dir / "back.pcm");
    EXPECT_EQ(test::LoadFile(dir / "back.pcm"), pcm);
}

}  // namespace
}  // namespace ZOLTMUX
