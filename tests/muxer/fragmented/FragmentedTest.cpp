// Fragmented recordings judged by FFmpeg: what a crash leaves behind, samples larger than the
// writer's fragment buffer, reordering that deepens after the first fragment, the pin's language,
// where fragments end and what their index lists, and an initial movie that outgrows its room.
#include <gmock/gmock.h>

#include <cstring>
#include <map>
#include <set>

#include "MP4BOX/FragmentBoxes.h"
#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/MP4MuxerStream.h"
#include "muxer/MP4MuxerWriter.h"
#include "muxer/TestDevices.h"
#include "muxer/recording/Recording.h"
#include "support/Files.h"
#include "support/Listing.h"
#include "support/Shell.h"

namespace test {
namespace {

using ZOLTMUX::WriterSettings;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBytesPerFrame = 2;
constexpr uint32_t kBytesPerSecond = kRate * kBytesPerFrame;

WriterSettings Fragmented(uint32_t seconds) {
    WriterSettings settings;
    settings.fragmented = true;
    settings.fragment_duration = seconds;
    return settings;
}

// 16-bit mono PCM at 48 kHz, as a WAVE source offers it: one sample per buffer.
struct PcmType {
    WAVEFORMATEX wave{};
    AM_MEDIA_TYPE type{};

    PcmType() {
        wave.wFormatTag = 1;
        wave.nChannels = 1;
        wave.nSamplesPerSec = kRate;
        wave.wBitsPerSample = 16;
        wave.nBlockAlign = kBytesPerFrame;
        wave.nAvgBytesPerSec = kBytesPerSecond;
        type.majortype = MEDIATYPE_Audio;
        type.subtype = platform::WaveTagSubtype(1);
        type.formattype = FORMAT_WaveFormatEx;
        type.cbFormat = sizeof(wave);
        type.pbFormat = reinterpret_cast<BYTE*>(&wave);
    }
};

// H.264 of 64 x 36 at 25 frames a second, with its parameter sets in the stream.
struct H264Type {
    VIDEOINFOHEADER2 video{};
    AM_MEDIA_TYPE type{};

    H264Type() {
        video.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        video.bmiHeader.biWidth = 64;
        video.bmiHeader.biHeight = 36;
        video.AvgTimePerFrame = kUnitsPerSecond / 25;
        type.majortype = MEDIATYPE_Video;
        type.subtype = platform::FourCCSubtype("H264");
        type.formattype = FORMAT_VideoInfo2;
        type.cbFormat = sizeof(video);
        type.pbFormat = reinterpret_cast<BYTE*>(&video);
    }
};

// The top-level boxes of a file: type and end of each, as far as the bytes hold whole boxes.
std::vector<std::pair<std::string, size_t>> TopLevelBoxes(const Bytes& file) {
    std::vector<std::pair<std::string, size_t>> boxes;
    for (size_t at = 0; at + 8 <= file.size();) {
        const size_t size = FromBigEndian(ByteView(file).subspan(at, 4));
        if (size < 8 || at + size > file.size()) {
            break;
        }
        boxes.emplace_back(std::string(file.begin() + at + 4, file.begin() + at + 8), at + size);
        at += size;
    }
    return boxes;
}

std::vector<std::string> PacketFields(const std::string& path, int stream,
                                      const std::string& field) {
    return Lines(Ffprobe("-select_streams " + std::to_string(stream) +
                         " -show_entries packet=" + field + " -of csv=p=0 " + path));
}

size_t DecodedFrames(const std::string& path, int stream) {
    size_t frames = 0;
    for (const std::string& line : Lines(Ffmpeg("-i " + path + " -map 0:" + std::to_string(stream) +
                                                " -fps_mode passthrough -f framemd5 -"))) {
        frames += line[0] != '#' ? 1 : 0;
    }
    return frames;
}

// A crash leaves the file as the last write pass left it: after any pass, a copy of the device
// must play every frame of the fragments that it holds whole.
TEST(Fragmented, ACopyAfterAnyFragmentPlaysUpToIt) {
    const TempDir dir;
    const Input inputs[] = {
        {"video",
         "-f lavfi -i testsrc2=size=64x36:rate=25:duration=8 -c:v libx264 -g 12 -bf 2",
         "h264",
         {},
         {},
         {},
         Feeding::kTimedPackets,
         ""},
        {"audio",
         "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=8 -c:a aac",
         "adts",
         AdtsFrames,
         {},
         {},
         Feeding::kTimedPackets,
         ""},
    };
    const H264Type video;
    PcmType audio;
    audio.type.subtype = platform::WaveTagSubtype(0x00FF);
    audio.wave.wFormatTag = 0x00FF;

    ZOLTMUX::MP4MuxerManager manager;
    ZOLTMUX::MP4MuxerStream* const tracks[] = {manager.CreateStream(&video.type),
                                               manager.CreateStream(&audio.type)};
    ASSERT_NE(tracks[0], nullptr);
    ASSERT_NE(tracks[1], nullptr);
    const Elementary streams[] = {Encode(dir, inputs[0]), Encode(dir, inputs[1])};
    platform::ComPtr<MemoryStream> device = platform::StreamObject::Make<MemoryStream>();
    manager.Reset();
    ASSERT_EQ(manager.SetOutput(device.Get(), nullptr), S_OK);
    manager.Start(Fragmented(1));

    // The packets of both streams by start, as sources deliver them, with a copy of the device
    // whenever a pass has written to it.
    struct Delivery {
        size_t track;
        const Packet* packet;
        // Packets come in decode order, whose starts need not rise.
        REFERENCE_TIME order;
    };
    std::vector<Delivery> order;
    for (size_t i = 0; i < 2; ++i) {
        REFERENCE_TIME latest = kNoTime;
        for (const Packet& packet : streams[i].packets) {
            latest = latest == kNoTime ? packet.start : std::max(latest, packet.start);
            order.push_back({i, &packet, latest});
        }
    }
    std::ranges::stable_sort(order, {}, &Delivery::order);
    std::vector<Bytes> copies;
    size_t writes = 0;
    for (const auto& [track, packet, _] : order) {
        ASSERT_EQ(manager.Receive(tracks[track], packet->bytes.data(),
                                  static_cast<uint32_t>(packet->bytes.size()), packet->start,
                                  packet->stop, kNoTime),
                  S_OK);
        if (device->write_sizes.size() != writes) {
            writes = device->write_sizes.size();
            copies.push_back(device->Contents());
        }
    }
    ASSERT_EQ(manager.Stop(), S_OK);
    const std::string whole = dir / "whole.mp4";
    SaveFile(whole, device->Contents());
    ASSERT_GE(copies.size(), 3u);

    // Where each packet of the whole file lies; a fragment's media data comes before its moof.
    std::vector<std::vector<size_t>> positions(2);
    for (int i = 0; i < 2; ++i) {
        for (const std::string& line : PacketFields(whole, i, "pos")) {
            positions[i].push_back(std::stoul(line));
        }
    }
    for (size_t k = 0; k < copies.size(); ++k) {
        SCOPED_TRACE("copy " + std::to_string(k));
        size_t complete = 0;
        for (const auto& [type, end] : TopLevelBoxes(copies[k])) {
            if (type == "moof") {
                complete = end;
            }
        }
        const std::string path = dir / ("copy" + std::to_string(k) + ".mp4");
        SaveFile(path, copies[k]);
        for (int i = 0; i < 2; ++i) {
            const size_t expected = static_cast<size_t>(std::ranges::count_if(
                positions[i], [complete](size_t pos) { return pos < complete; }));
            EXPECT_EQ(DecodedFrames(path, i), expected) << "stream " << i;
        }
    }
}

// The first fragment moves the tracks' times so that the file starts at 0; the passes after it
// must measure the fragment duration on that same timeline, wherever the input's times begin.
TEST(Fragmented, FragmentsFollowEachOtherWhereverTheInputTimesBegin) {
    constexpr uint32_t kBufferBytes = kBytesPerSecond / 20;
    constexpr REFERENCE_TIME kBufferLength = kUnitsPerSecond / 20;
    const Bytes buffer(kBufferBytes, 0);
    std::vector<size_t> fragments;
    for (const REFERENCE_TIME first_start : {REFERENCE_TIME{0}, 3600 * kUnitsPerSecond}) {
        SCOPED_TRACE(first_start);
        ZOLTMUX::MP4MuxerManager manager;
        const PcmType pcm;
        ZOLTMUX::MP4MuxerStream* const track = manager.CreateStream(&pcm.type);
        ASSERT_NE(track, nullptr);
        platform::ComPtr<MemoryStream> device = platform::StreamObject::Make<MemoryStream>();
        manager.Reset();
        ASSERT_EQ(manager.SetOutput(device.Get(), nullptr), S_OK);
        manager.Start(Fragmented(1));
        // Ten seconds.
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(manager.Receive(track, buffer.data(), kBufferBytes,
                                      first_start + i * kBufferLength, kNoTime, kNoTime),
                      S_OK);
        }
        const auto boxes = TopLevelBoxes(device->Contents());
        fragments.push_back(static_cast<size_t>(
            std::ranges::count_if(boxes, [](const auto& box) { return box.first == "moof"; })));
        ASSERT_EQ(manager.Stop(), S_OK);
    }
    // A pass runs once the track holds 30 buffers, a second and a half of them.
    EXPECT_GE(fragments[0], 5u);
    EXPECT_EQ(fragments[1], fragments[0]);
}

TEST(Fragmented, AVideoInputWithoutParameterSetsLeavesTheAudioReadable) {
    const H264Type video;
    const PcmType pcm;
    ZOLTMUX::MP4MuxerManager manager;
    ZOLTMUX::MP4MuxerStream* const tracks[] = {manager.CreateStream(&video.type),
                                               manager.CreateStream(&pcm.type)};
    ASSERT_NE(tracks[0], nullptr);
    ASSERT_NE(tracks[1], nullptr);
    platform::ComPtr<MemoryStream> device = platform::StreamObject::Make<MemoryStream>();
    manager.Reset();
    ASSERT_EQ(manager.SetOutput(device.Get(), nullptr), S_OK);
    manager.Start(Fragmented(1));
    // Slices of an IDR picture, but never a sequence or picture parameter set.
    const Bytes slice = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33};
    const Bytes audio(kBytesPerSecond / 25, 0);
    for (int i = 0; i < 100; ++i) {
        const REFERENCE_TIME start = i * kUnitsPerSecond / 25;
        ASSERT_EQ(manager.Receive(tracks[0], slice.data(), static_cast<uint32_t>(slice.size()),
                                  start, kNoTime, kNoTime),
                  S_OK);
        ASSERT_EQ(manager.Receive(tracks[1], audio.data(), static_cast<uint32_t>(audio.size()),
                                  start, kNoTime, kNoTime),
                  S_OK);
    }
    ASSERT_EQ(manager.Stop(), S_OK);
    const TempDir dir;
    const std::string path = dir / "out.mp4";
    SaveFile(path, device->Contents());
    // One empty sample description would make a reader refuse the whole file.
    EXPECT_EQ(Ffprobe("-show_entries stream=codec_name -of csv=p=0 " + path), "pcm_s16le\n");
    EXPECT_GT(DecodedFrames(path, 0), 0u);
}

// An AC-3 track tells its sample rate only in its frames. When its first frame comes after the
// first fragment, the initial movie leaves it out at first; once it joins, it must count in its
// frames' timescale, not in the none that it had when the first movie was built.
TEST(Fragmented, ATrackWhoseFirstSampleFollowsTheFirstFragmentCountsInItsOwnTimescale) {
    const TempDir dir;
    Input ac3;
    ac3.name = "ac3";
    ac3.encode = kAudioSource + "-c:a ac3";
    ac3.format = "ac3";
    const Elementary frames = Encode(dir, ac3);
    const PcmType pcm;
    // No frame header after the WAVEFORMATEX: the rate of the type is no promise.
    PcmType ac3_type;
    ac3_type.type.subtype = MEDIASUBTYPE_DOLBY_AC3;
    ac3_type.wave.wFormatTag = 0x2000;
    ZOLTMUX::MP4MuxerManager manager;
    ZOLTMUX::MP4MuxerStream* const tracks[] = {manager.CreateStream(&pcm.type),
                                               manager.CreateStream(&ac3_type.type)};
    ASSERT_NE(tracks[0], nullptr);
    ASSERT_NE(tracks[1], nullptr);
    platform::ComPtr<MemoryStream> device = platform::StreamObject::Make<MemoryStream>();
    manager.Reset();
    ASSERT_EQ(manager.SetOutput(device.Get(), nullptr), S_OK);
    manager.Start(Fragmented(1));

    // Three seconds of PCM alone make fragments; then the AC-3 frames come, timed from there,
    // alongside the PCM.
    constexpr uint32_t kBufferBytes = kBytesPerSecond / 20;
    constexpr REFERENCE_TIME kBufferLength = kUnitsPerSecond / 20;
    constexpr REFERENCE_TIME kJoin = 3 * kUnitsPerSecond;
    const Bytes buffer(kBufferBytes, 0);
    REFERENCE_TIME pcm_time = 0;
    const auto feed_pcm_until = [&](REFERENCE_TIME until) {
        for (; pcm_time < until; pcm_time += kBufferLength) {
            ASSERT_EQ(
                manager.Receive(tracks[0], buffer.data(), kBufferBytes, pcm_time, kNoTime, kNoTime),
                S_OK);
        }
    };
    feed_pcm_until(kJoin);
    ASSERT_GE(std::ranges::count(TopLevelBoxes(device->Contents()), std::string("moof"),
                                 &std::pair<std::string, size_t>::first),
              1);
    for (const Packet& frame : frames.packets) {
        feed_pcm_until(kJoin + frame.start);
        ASSERT_EQ(manager.Receive(tracks[1], frame.bytes.data(),
                                  static_cast<uint32_t>(frame.bytes.size()), kJoin + frame.start,
                                  kJoin + frame.stop, kNoTime),
                  S_OK);
    }
    ASSERT_EQ(manager.Stop(), S_OK);
    const std::string path = dir / "out.mp4";
    SaveFile(path, device->Contents());

    // FFmpeg complains of a timescale of 0. (The line of a stream with side data ends in a comma.)
    const std::vector<std::string> stream = Fields(Lines(Ffprobe(
        "-select_streams 1 -show_entries stream=codec_name,time_base -of csv=p=0 " + path))[0]);
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream[0], "ac3");
    EXPECT_EQ(stream[1], "1/48000");
    const std::vector<std::string> times = PacketFields(path, 1, "pts_time");
    ASSERT_EQ(times.size(), frames.packets.size());
    // Every AC-3 frame holds 1536 samples (ETSI TS 102 366, 4.4.1.5).
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_NEAR(std::stod(times[i]) - std::stod(times[0]), i * 1536.0 / 48000, 0.001)
            << "frame " << i;
    }
}

// Samples given by start time: each is one PCM buffer of `bytes`.
struct Fed {
    REFERENCE_TIME start = 0;
    uint32_t bytes = 0;
};

TEST(Fragmented, KeepsLargeSamplesReorderingAndTheLanguage) {
    // Two seconds in order; then samples whose starts run backwards in threes, deeper than the
    // first fragment's reordering; then one sample larger than the writer's fragment buffer.
    constexpr uint32_t kSmall = kBytesPerSecond / 20;
    constexpr REFERENCE_TIME kSmallLength = kUnitsPerSecond / 20;
    constexpr uint32_t kLarge = 6 * 1024 * 1024;
    std::vector<Fed> fed;
    REFERENCE_TIME t = 0;
    for (int i = 0; i < 40; ++i, t += kSmallLength) {
        fed.push_back({t, kSmall});
    }
    for (int i = 0; i < 10; ++i, t += 3 * kSmallLength) {
        for (int k = 2; k >= 0; --k) {
            fed.push_back({t + k * kSmallLength, kSmall});
        }
    }
    fed.push_back({t, kLarge});
    t += static_cast<REFERENCE_TIME>(kLarge) * kUnitsPerSecond / kBytesPerSecond;
    for (int i = 0; i < 40; ++i, t += kSmallLength) {
        fed.push_back({t, kSmall});
    }

    const TempDir dir;
    Bytes samples;
    ZOLTMUX::MP4MuxerManager manager;
    const PcmType pcm;
    ZOLTMUX::MP4MuxerStream* const track = manager.CreateStream(&pcm.type);
    ASSERT_NE(track, nullptr);
    track->SetLanguage({u'e', u'n', u'g'});
    platform::ComPtr<MemoryStream> device = platform::StreamObject::Make<MemoryStream>();
    manager.Reset();
    ASSERT_EQ(manager.SetOutput(device.Get(), nullptr), S_OK);
    manager.Start(Fragmented(1));
    for (size_t i = 0; i < fed.size(); ++i) {
        Bytes bytes(fed[i].bytes);
        for (size_t k = 0; k < bytes.size(); ++k) {
            bytes[k] = static_cast<uint8_t>(i * 7 + k * 13);
        }
        samples.insert(samples.end(), bytes.begin(), bytes.end());
        ASSERT_EQ(manager.Receive(track, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                  fed[i].start, kNoTime, kNoTime),
                  S_OK);
    }
    ASSERT_EQ(manager.Stop(), S_OK);
    const std::string path = dir / "out.mp4";
    SaveFile(path, device->Contents());
    const std::string raw = dir / "in.raw";
    SaveFile(raw, samples);

    EXPECT_EQ(Ffmpeg("-i " + path + " -map 0:0 -f md5 -"),
              Ffmpeg("-f s16le -ar 48000 -ac 1 -i " + raw + " -f md5 -"));
    const std::vector<std::string> times = PacketFields(path, 0, "pts_time");
    const std::vector<std::string> sizes = PacketFields(path, 0, "size");
    ASSERT_EQ(times.size(), fed.size());
    ASSERT_EQ(sizes.size(), fed.size());
    for (size_t i = 0; i < fed.size(); ++i) {
        EXPECT_NEAR(std::stod(times[i]) * kUnitsPerSecond, static_cast<double>(fed[i].start),
                    kUnitsPerSecond / 1000.0)
            << "sample " << i;
        EXPECT_EQ(std::stoul(sizes[i]), fed[i].bytes) << "sample " << i;
    }
    EXPECT_EQ(Ffprobe("-show_entries stream_tags=language -of csv=p=0 " + path), "eng\n");
}

// ffprobe's packets of one stream by their place in the file: presentation time in the stream's
// time base, and whether it is a key frame.
std::map<uint64_t, std::pair<int64_t, bool>> PacketsByPosition(const std::string& path,
                                                               int stream) {
    std::map<uint64_t, std::pair<int64_t, bool>> packets;
    for (const std::string& line :
         Lines(Ffprobe("-select_streams " + std::to_string(stream) +
                       " -show_entries packet=pos,pts,flags -of csv=p=0 " + path))) {
        const std::vector<std::string> fields = Fields(line);
        packets[std::stoull(fields[1])] = {std::stoll(fields[0]), fields[2][0] == 'K'};
    }
    return packets;
}

// A sample's flags as a reader takes them (ISO/IEC 14496-12, 8.8.8): the run's own, or the
// track fragment header's default, or the track's (0 in every trex here).
uint32_t SampleFlags(const ZOLT_BOX::BOX_TFHD& tfhd, const ZOLT_BOX::BOX_TRUN& trun,
                     const ZOLT_BOX::BOX_TRUN::Entry& entry) {
    if (trun.flags & ZOLT_BOX::BOX_TRUN::kSampleFlagsPresent) {
        return entry.sample_flags;
    }
    return tfhd.read_flags & ZOLT_BOX::BOX_TFHD::kDefaultSampleFlagsPresent
               ? tfhd.default_sample_flags
               : 0;
}

constexpr uint32_t kNonSync = 0x10000;

MediaType AdtsType(const Elementary&) {
    return MakeType(MEDIATYPE_Audio, platform::WaveTagSubtype(0x00FF), FORMAT_WaveFormatEx,
                    Wave(0x00FF, 1, 48000, 16));
}

MediaType H264VideoType(const Elementary&) {
    return VideoInfoType(platform::FourCCSubtype("H264"), 192, 108, kUnitsPerSecond / 25);
}

// The audio input is created first, so it ends first; the video queues its last group of pictures
// only as it ends itself. Those pictures belong in the last fragment, not in one each.
TEST(Fragmented, EndsAFragmentAtItsDurationOrAtTheEndAndIndexesItsSyncSamples) {
    const Recording recording{
        "audio created first, 50-picture groups, 10 s fragments",
        {{"aac",
          "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=25 -c:a aac",
          "adts",
          AdtsFrames,
          {},
          AdtsType,
          Feeding::kTimedPackets,
          ""},
         {"video",
          "-f lavfi -i testsrc2=size=192x108:rate=25:duration=25 -c:v libx264 -preset veryfast "
          "-g 50",
          "h264",
          {},
          {},
          H264VideoType,
          Feeding::kTimedPackets,
          ""}},
        Fragmented(10)};
    const TempDir dir;
    Recorded recorded;
    Multiplex(dir, recording, &recorded);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    Judge(recording, recorded);

    const auto boxes = ReadBoxes(LoadFile(recorded.path));
    std::map<uint64_t, const ZOLT_BOX::BOX_MOOF*> fragments;
    const ZOLT_BOX::BOX_MFRA* mfra = nullptr;
    const ZOLT_BOX::BOX_MOOV* moov = nullptr;
    for (const auto& box : boxes) {
        if (const auto* const moof = dynamic_cast<const ZOLT_BOX::BOX_MOOF*>(box.get());
            moof != nullptr && !moof->trafs.empty()) {
            fragments[static_cast<uint64_t>(moof->offset)] = moof;
        }
        mfra = mfra != nullptr ? mfra : dynamic_cast<const ZOLT_BOX::BOX_MFRA*>(box.get());
        moov = moov != nullptr ? moov : dynamic_cast<const ZOLT_BOX::BOX_MOOV*>(box.get());
    }
    ASSERT_NE(mfra, nullptr);
    ASSERT_NE(moov, nullptr);
    // The first write pass, which the fragment duration counts from, comes when the second group
    // of pictures begins at 2 s: fragments end near 12 s and 22 s, and the last at 25 s.
    EXPECT_EQ(fragments.size(), 3u);

    // Every entry names a sync sample of its own track at its composition time (before the edit
    // that takes the track's delay off); each fragment that holds a sync sample of a track has an
    // entry for it (ISO/IEC 14496-12, 8.8.10).
    std::set<std::pair<uint32_t, uint64_t>> indexed;
    for (const ZOLT_BOX::BOX_TFRA* tfra : mfra->tfras) {
        const uint32_t id = tfra->track_ID;
        SCOPED_TRACE("track " + std::to_string(id));
        const ZOLT_BOX::BOX_TRAK* trak = moov->traks.at(id - 1);
        ASSERT_EQ(trak->tkhd->track_ID, id);
        const int64_t delay =
            trak->edts != nullptr ? trak->edts->elst->entries.at(0).media_time : 0;
        const auto packets = PacketsByPosition(recorded.path, static_cast<int>(id - 1));
        for (const ZOLT_BOX::BOX_TFRA::Entry& entry : tfra->entries) {
            ASSERT_TRUE(fragments.contains(entry.moof_offset)) << entry.moof_offset;
            indexed.insert({id, entry.moof_offset});
            const ZOLT_BOX::BOX_MOOF& moof = *fragments.at(entry.moof_offset);
            ASSERT_GE(entry.traf_number, 1u);
            ASSERT_LE(entry.traf_number, moof.trafs.size());
            const ZOLT_BOX::BOX_TRAF& traf = *moof.trafs[entry.traf_number - 1];
            EXPECT_EQ(traf.tfhd->track_ID, id);
            ASSERT_GE(entry.trun_number, 1u);
            ASSERT_LE(entry.trun_number, traf.truns.size());
            const ZOLT_BOX::BOX_TRUN& trun = *traf.truns[entry.trun_number - 1];
            ASSERT_GE(entry.sample_number, 1u);
            ASSERT_LE(entry.sample_number, trun.entries.size());
            EXPECT_EQ(
                SampleFlags(*traf.tfhd, trun, trun.entries[entry.sample_number - 1]) & kNonSync,
                0u);
            uint64_t position =
                static_cast<uint64_t>(traf.tfhd->base_data_offset + trun.data_offset);
            for (uint32_t k = 0; k + 1 < entry.sample_number; ++k) {
                position += trun.entries[k].sample_size;
            }
            ASSERT_TRUE(packets.contains(position)) << position;
            EXPECT_TRUE(packets.at(position).second) << "at " << position;
            EXPECT_EQ(static_cast<int64_t>(entry.time) - delay, packets.at(position).first);
        }
    }
    for (const auto& [offset, moof] : fragments) {
        for (const ZOLT_BOX::BOX_TRAF* traf : moof->trafs) {
            bool sync = false;
            for (const ZOLT_BOX::BOX_TRUN* trun : traf->truns) {
                for (const ZOLT_BOX::BOX_TRUN::Entry& sample : trun->entries) {
                    sync = sync || (SampleFlags(*traf->tfhd, *trun, sample) & kNonSync) == 0;
                }
            }
            EXPECT_EQ(indexed.contains({traf->tfhd->track_ID, offset}), sync)
                << "track " << traf->tfhd->track_ID << ", fragment at " << offset;
        }
    }
}

// A track whose sample description grows by entries of kEntryBytes each, as a track's does with
// every new configuration of its encoder.
class GrowingStream final : public ZOLTMUX::MP4MuxerStream {
public:
    static constexpr int32_t kEntryBytes = 100;

    explicit GrowingStream(MP4MuxerStreamList* owner)
        : MP4MuxerStream("Growing", owner, ZOLTMUX::CodecId::PCM, ZOLTMUX::MediaKind::Audio) {
        Reset();
    }
    HRESULT WriteSampleData(ZOLTCOMMON::MP4BoxIO* io,
                            ZOLTMUX::PendingSampleRecord* sample) override {
        sample->size = sample->ranges.front().size;
        return io->Write(Bytes(sample->size, 1));
    }
    HRESULT BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) override {
        trak->tkhd->track_ID = track_id;
        trak->mdia->mdhd->timescale = 1000;
        for (int i = 0; i < entries; ++i) {
            trak->mdia->minf->stbl->stsd->AddChild<ZOLT_BOX::BOX_FREE>()->count = kEntryBytes;
        }
        return S_OK;
    }
    void Queue(REFERENCE_TIME start) {
        ZOLTMUX::PendingSampleRecord sample;
        sample.ranges.push_back({0, 10, 0});
        sample.start = start;
        sample.end = start + kUnitsPerSecond / 10;
        sample.sync = true;
        pending.push_back(sample);
    }

    int entries = 1;
};

TEST(Fragmented, AnInitialMovieThatOutgrowsItsRoomLeavesTheFileAsItWas) {
    MP4MuxerStreamList list;
    auto* const stream =
        static_cast<GrowingStream*>(list.AddStream(std::make_unique<GrowingStream>(&list)));
    ZOLTMUX::MP4MuxerWriter writer;
    platform::ComPtr<MemoryStream> device = platform::StreamObject::Make<MemoryStream>();
    writer.Reset();
    ASSERT_EQ(writer.Init(device.Get(), &list, nullptr), S_OK);
    const WriterSettings settings = Fragmented(0);
    list.SetSettings(settings);
    writer.SetSettings(settings);

    REFERENCE_TIME t = 0;
    const auto fragment = [&] {
        for (int i = 0; i < 5; ++i, t += kUnitsPerSecond / 10) {
            stream->Queue(t);
        }
        return writer.WriteStep(true);
    };
    ASSERT_EQ(fragment(), S_OK);
    const std::vector<std::pair<std::string, size_t>> first = TopLevelBoxes(device->Contents());
    ASSERT_GE(first.size(), 3u);
    ASSERT_EQ(first[2].first, "mdat");

    // Four more entries still fit: the boxes before the first fragment keep their size.
    stream->entries = 5;
    ASSERT_EQ(fragment(), S_OK);
    const Bytes grown = device->Contents();
    const std::vector<std::pair<std::string, size_t>> boxes = TopLevelBoxes(grown);
    ASSERT_GE(boxes.size(), 6u);
    EXPECT_EQ(boxes[1].second, first[1].second);
    std::vector<std::string> types;
    for (const auto& [type, end] : boxes) {
        types.push_back(type);
    }
    EXPECT_THAT(types,
                ::testing::ElementsAre("ftyp", "moov", "mdat", "moof", "mdat", "moof", "mfra"));
    EXPECT_EQ(boxes.back().second, grown.size());

    // Forty do not: the pass fails and writes nothing.
    stream->entries = 40;
    EXPECT_TRUE(FAILED(fragment()));
    EXPECT_EQ(device->Contents(), grown);
}

}  // namespace
}  // namespace test
