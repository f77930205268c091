/*
 * Runs H.264 streams through the AVC muxer stream and checks the samples, times, sync flags and
 * sample entries that come out. Some streams are encoded by FFmpeg, whose packet listing and own
 * MP4 samples serve as the reference; others are spelt unit by unit from small parameter sets and
 * slices. The fixtures drive the stream directly: the notify object and the media type are set
 * first, buffers follow in decode order, and EndOfStream hands on what is still held before the
 * written samples and the built track are read. The closing tests go through the manager instead
 * and let FFmpeg decode the finished file.
 */
#include "muxer/video/MP4MuxerStreamAVC.h"

#include <gmock/gmock.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <random>
#include <sstream>

#include "MP4BOX/MediaBoxes.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "muxer/DrainingWriter.h"
#include "muxer/MP4MuxerManager.h"
#include "muxer/TestDevices.h"
#include "muxer/video/H264TestUnits.h"
#include "support/Files.h"
#include "support/Listing.h"
#include "support/Shell.h"
#include "support/TestBytes.h"

namespace ZOLTMUX {
namespace {

using test::DrainingWriter;
using test::Hex;
using test::Join;
using test::MakePps;
using test::MakeSlice;
using test::MakeSps;
using testing::ElementsAre;

// One packet as FFmpeg's framecrc lists it.
struct Packet {
    REFERENCE_TIME pts = 0;
    size_t size = 0;
    bool key = false;
};

// The packets of a framecrc listing, their times in 100 ns.
std::vector<Packet> ReadPackets(const std::string& listing) {
    // The time base is read from a header line and then holds for the packet lines after it, so
    // both numbers live outside the loop. At 1/25 a pts of 3 becomes 3 * 10,000,000 * 1 / 25 =
    // 1,200,000; multiplying first keeps the integer division from losing the fraction.
    int64_t num = 1;
    int64_t den = 1;
    std::vector<Packet> packets;
    for (const std::string& line : test::Lines(listing)) {
        if (!test::ReadTimeBase(line, &num, &den) && line[0] != '#') {
            long long dts = 0, pts = 0, duration = 0, size = 0;
            // The fields are stream index, dts, pts, duration and size; the index is skipped, and
            // the checksum behind the size is not read.
            std::sscanf(line.c_str(), "%*d, %lld, %lld, %lld, %lld", &dts, &pts, &duration, &size);
            // Key packets carry no flags field.
            packets.push_back({pts * kUnitsPerSecond * num / den, static_cast<size_t>(size),
                               line.find("F=0x0") == std::string::npos});
        }
    }
    return packets;
}

// The bytes of the box `type` (header included) at its first place in a file.
ByteView FindBox(ByteView file, const char (&type)[5]) {
    // Starts at 4 because a box's 32-bit size stands in front of its type: a type found at offset
    // 36 belongs to a box that begins at 32. The search compares raw bytes and does not walk the
    // box tree, so the first match counts wherever it lies.
    for (size_t at = 4; at + 4 <= file.size(); ++at) {
        if (std::memcmp(file.data() + at, type, 4) == 0) {
            const size_t size = FromBigEndian(file.subspan(at - 4, 4));
            return file.subspan(at - 4, size);
        }
    }
    // A type that does not occur gives an empty view, which callers have to expect before they cut
    // into it.
    return {};
}

// An H.264 stream FFmpeg encodes of the test picture, in its two framings.
struct Encoding {
    explicit Encoding(const std::string& options, int seconds = 2) {
        // One encode feeds all three outputs through tee, so the listing, the byte stream and the
        // MP4 describe the same pictures. The sizes in times.txt are those of the Annex B packets,
        // which is why tests can cut stream.h264 with them.
        test::Ffmpeg(
            "-f lavfi -i testsrc2=size=192x108:rate=25:duration=" + std::to_string(seconds) +
            " -c:v libx264 -bf 3 " + options + " -map 0 -f tee '[f=framecrc]" + dir / "times.txt" +
            "|[f=h264]" + dir / "stream.h264" + "|[f=mp4]" + dir / "stream.mp4" + "'");
        // The MP4's samples: the same NAL units, each behind a 4-byte length.
        test::Ffmpeg("-i " + dir / "stream.mp4" + " -map 0 -c copy -f tee '[f=framecrc]" +
                     dir / "samples.txt" + "|[f=data]" + dir / "samples.bin" + "'");
        packets = ReadPackets(test::LoadText(dir / "times.txt"));
        annex_b = test::LoadFile(dir / "stream.h264");
        const Bytes mp4 = test::LoadFile(dir / "stream.mp4");
        avcc = test::Copy(FindBox(mp4, "avcC"));
        const Bytes prefixed = test::LoadFile(dir / "samples.bin");
        // samples.bin holds the samples back to back without any boundary, so the sizes of its own
        // listing cut it: sizes 700 and 90 give the ranges 0 to 700 and 700 to 790. The sizes in
        // `packets` would not do, as they count the other framing.
        size_t at = 0;
        for (const Packet& sample : ReadPackets(test::LoadText(dir / "samples.txt"))) {
            samples.emplace_back(prefixed.begin() + at, prefixed.begin() + at + sample.size);
            at += sample.size;
        }
    }

    // Kept as a member because tests go back to stream.h264 after construction and write their own
    // output next to it.
    test::TempDir dir;
    // In decode order, with the times and key flags of the encode; packets[i] and samples[i] are
    // the same picture.
    std::vector<Packet> packets;
    Bytes annex_b;
    Bytes avcc;
    // FFmpeg's MP4 samples, in decode order.
    std::vector<Bytes> samples;
};

constexpr size_t kHeaderOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);

// An MPEG2VIDEOINFO media type of subtype 'avc1' with the record's sets, each behind a 16-bit
// length.
Bytes Avc1FormatBlock(ByteView avcc_box, uint32_t* length_size) {
    // Turns FFmpeg's avcC into the format block a length-prefixed source would deliver, so that
    // the stream gets the very sets its samples refer to.
    VQS_MPEG4::MPEG4ConfigAVCSpecific record;
    // FindBox includes the box header, so the 4 bytes of size and 4 of type are skipped before the
    // record itself.
    EXPECT_EQ(record.Parse(avcc_box.subspan(8)), S_OK);
    *length_size = record.lengthSizeMinusOne + 1u;
    Bytes sets;
    // All SPS come before the PPS, so a PPS never precedes the SPS it names.
    for (const auto* list : {&record.sps, &record.pps}) {
        for (const Bytes& set : *list) {
            // High byte first: a set of 300 bytes gets 01 2C. This length is 16 bits wide whatever
            // length size the samples use.
            sets.push_back(static_cast<uint8_t>(set.size() >> 8));
            sets.push_back(static_cast<uint8_t>(set.size()));
            sets.insert(sets.end(), set.begin(), set.end());
        }
    }
    Bytes block(kHeaderOffset + sets.size());
    MPEG2VIDEOINFO info{};
    info.cbSequenceHeader = static_cast<DWORD>(sets.size());
    // For 'avc1' dwFlags states how many bytes the length in front of each NAL unit of a sample
    // takes; without it the stream could not split the samples.
    info.dwFlags = *length_size;
    std::memcpy(block.data(), &info, kHeaderOffset);
    std::copy(sets.begin(), sets.end(), block.begin() + kHeaderOffset);
    return block;
}

enum class Feed {
    // One buffer per access unit, with its time.
    kTimedAccessUnits,
    // Pieces of any size, without times.
    kUntimedPieces,
    // The MP4's samples behind the avcC's length prefixes, with times.
    kLengthPrefixed,
};

// One parameter set of the suite. `options` goes into the FFmpeg command as it stands, and `name`
// becomes part of the test's name, so it has to be unique and made of letters and digits.
struct Run {
    const char* name;
    std::string options;
    Feed feed;
    int seconds = 2;
};

class AvcStreamFixture : public testing::TestWithParam<Run> {
protected:
    // Passes the whole encoding to the stream in the chosen framing and then ends it, so the
    // caller finds the complete result in `stream` and `writer`.
    void Feed(const Encoding& encoding, Feed feed) {
        writer.stream = &stream;
        stream.SetNotify(&writer);
        AM_MEDIA_TYPE type{};
        // Declared outside the branch because `type` points into it and is still read by
        // SetMediaType further down.
        Bytes block;
        if (feed == Feed::kLengthPrefixed) {
            uint32_t length_size = 0;
            block = Avc1FormatBlock(encoding.avcc, &length_size);
            type.subtype = platform::FourCCSubtype("avc1");
            type.formattype = FORMAT_MPEG2Video;
            type.cbFormat = static_cast<ULONG>(block.size());
            type.pbFormat = block.data();
        } else {
            // No format block at all: the stream has to find its parameter sets among the units it
            // receives.
            type.subtype = platform::FourCCSubtype("H264");
        }
        ASSERT_EQ(stream.SetMediaType(&type), S_OK);

        const auto& packets = encoding.packets;
        if (feed == Feed::kLengthPrefixed) {
            // Sample i is sent with the time of packet i, which is right only if both listings
            // have the same number of pictures.
            ASSERT_EQ(encoding.samples.size(), packets.size());
            for (size_t i = 0; i < packets.size(); ++i) {
                const Bytes& sample = encoding.samples[i];
                ASSERT_TRUE(
                    SUCCEEDED(stream.Receive(sample.data(), static_cast<uint32_t>(sample.size()),
                                             packets[i].pts, kNoTime, 0)));
            }
        } else if (feed == Feed::kTimedAccessUnits) {
            size_t at = 0;
            for (const Packet& packet : packets) {
                ASSERT_TRUE(SUCCEEDED(stream.Receive(encoding.annex_b.data() + at,
                                                     static_cast<uint32_t>(packet.size), packet.pts,
                                                     kNoTime, 0)));
                at += packet.size;
            }
        } else {
            // The fixed seed makes the same cuts in each run. A piece is 1 to 3000 bytes, never 0,
            // so the loop always advances, and the minimum trims the last one: with 100 bytes
            // left, a draw of 2500 gives 100. Cuts ignore the units, so they may fall inside a
            // start code or a slice.
            std::mt19937 random(11);
            for (size_t at = 0; at < encoding.annex_b.size();) {
                const size_t piece =
                    std::min<size_t>(encoding.annex_b.size() - at, 1 + random() % 3000);
                ASSERT_TRUE(
                    SUCCEEDED(stream.Receive(encoding.annex_b.data() + at,
                                             static_cast<uint32_t>(piece), kNoTime, kNoTime, 0)));
                at += piece;
            }
        }
        // The last picture has no successor to mark its end, so it comes out only here.
        ASSERT_EQ(stream.EndOfStream(), S_OK);
    }

    // Declared before the stream, which is given its address and so must be destroyed first.
    MP4MuxerStreamList list;
    MP4MuxerStreamAVC stream{&list};
    DrainingWriter writer;
};

TEST_P(AvcStreamFixture, EveryPacketBecomesOneSampleWithItsTimeBytesAndSyncFlag) {
    const Encoding encoding(GetParam().options, GetParam().seconds);
    // An empty listing would let the loops below pass without checking anything.
    ASSERT_FALSE(encoding.packets.empty());
    Feed(encoding, GetParam().feed);

    const WrittenSamples& written = stream.written;
    ASSERT_EQ(written.size(), encoding.packets.size());
    const std::vector<Bytes> samples = writer.Samples();
    // One millisecond in units of 100 ns. A picture at 25 per second lasts 400,000 units, so a
    // time that is off by one picture cannot pass.
    constexpr REFERENCE_TIME kMillisecond = 10'000;
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(i);
        // Holds for the untimed runs as well: there the stream has to work out from the pictures
        // alone the times that FFmpeg listed.
        EXPECT_NEAR(written[i].start, encoding.packets[i].pts, kMillisecond);
        EXPECT_EQ(written[i].sync, encoding.packets[i].key);
        EXPECT_EQ(written[i].sample_description_index, 1u);
        // FFmpeg's MP4 holds the same NAL units behind 4-byte lengths.
        EXPECT_EQ(samples[i], encoding.samples[i]);
    }

    // The track: one sample entry of the stream's size, its keyframes as sync samples, and every
    // sample composed at its start.
    ZOLT_BOX::BOX_TRAK trak;
    ASSERT_EQ(trak.Init(), S_OK);
    ASSERT_EQ(stream.BuildTrack(&trak), S_OK);
    EXPECT_EQ(trak.tkhd->width, 192u);
    EXPECT_EQ(trak.tkhd->height, 108u);
    const auto* stbl = trak.mdia->minf->stbl;
    EXPECT_EQ(stbl->stsd->FindChildren<ZOLT_BOX::BOX_SampleEntryVisual>(FourCC("avc1")).size(), 1u);
    std::vector<uint32_t> keys;
    for (size_t i = 0; i < encoding.packets.size(); ++i) {
        if (encoding.packets[i].key) {
            // Sync sample numbers count from 1, so a key packet at index 12 is listed as 13.
            keys.push_back(static_cast<uint32_t>(i + 1));
        }
    }
    EXPECT_EQ(stbl->stss->entries, keys);
    // Replays the two run-length tables side by side, as a player would: a sample is composed at
    // the sum of the durations before it plus its own offset. With durations of 3600 and offsets
    // 0, 7200 and -3600, the decode times 0, 3600 and 7200 give 0, 10800 and 3600, the order of a
    // picture, a later reference and a picture shown between them.
    std::vector<int64_t> composition;
    int64_t dts = 0;
    auto offset_run = stbl->ctts->entries.begin();
    uint32_t left_in_run = offset_run->sample_count;
    for (const auto& run : stbl->stts->entries) {
        for (uint32_t n = 0; n < run.sample_count; ++n) {
            // The runs of the two tables need not end at the same sample. The iterator moves on
            // only when another sample needs an offset, so it is not advanced past the last run
            // once that run's samples are used up.
            if (left_in_run == 0) {
                left_in_run = (++offset_run)->sample_count;
            }
            --left_in_run;
            // The offset is kept unsigned but means a signed number; without the cast a negative
            // offset would put the picture far in the future.
            composition.push_back(dts + static_cast<int32_t>(offset_run->sample_offset));
            dts += run.sample_delta;
        }
    }
    ASSERT_EQ(composition.size(), written.size());
    for (size_t i = 0; i < composition.size(); ++i) {
        // The track counts 90,000 ticks a second: a start of 400,000 units is 400,000 * 90,000 /
        // 10,000,000 = 3600 ticks. This comparison is exact, unlike the one with FFmpeg's times.
        EXPECT_EQ(composition[i], written[i].start * 90000 / kUnitsPerSecond) << i;
    }
}

// At 25 pictures a second the default 2 seconds make 50 pictures. The runs of 8 seconds make 200,
// fewer than the 250 of their -g option, so the length limit never ends a group for them.
const Run kRuns[] = {
    {"TimedAccessUnits", "-g 12", Feed::kTimedAccessUnits},
    {"UntimedPieces", "-g 12", Feed::kUntimedPieces},
    {"LengthPrefixed", "-g 12", Feed::kLengthPrefixed},
    {"PyramidOpenGop", "-g 12 -x264-params b-pyramid=normal:open-gop=1", Feed::kTimedAccessUnits},
    {"PyramidOpenGopUntimed", "-g 12 -x264-params b-pyramid=normal:open-gop=1",
     Feed::kUntimedPieces},
    {"FourSlices", "-g 25 -slices 4", Feed::kTimedAccessUnits},
    {"FourSlicesPrefixed", "-g 25 -slices 4", Feed::kLengthPrefixed},
    {"Interlaced", "-g 12 -flags +ildct+ilme", Feed::kTimedAccessUnits},
    {"AllIntra", "-g 1", Feed::kUntimedPieces},
    // Groups longer than a stream holds, handed on in parts: B-pyramids reordered across the
    // parts, and an intra-refresh stream with no group after its first.
    {"LongGroupsPyramid", "-g 250 -x264-params b-pyramid=normal", Feed::kTimedAccessUnits, 8},
    {"LongGroupsPyramidUntimed", "-g 250 -x264-params b-pyramid=normal:open-gop=1",
     Feed::kUntimedPieces, 8},
    {"IntraRefreshPrefixed", "-x264-params intra-refresh=1:keyint=infinite", Feed::kLengthPrefixed,
     8},
};

// Names the tests after their encoding instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Encodings, AvcStreamFixture, testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// Streams spelt unit by unit, fed to a stream whose samples are written at once.
class AvcUnitsFixture : public testing::Test {
protected:
    // The writer gets its stream before it is registered, since a notification may need that
    // stream.
    void SetUp() override {
        writer.stream = &stream;
        stream.SetNotify(&writer);
    }

    // `sequence_header` holds sets behind 16-bit lengths and `flags` the length size of the
    // samples. The block is a member, so the memory that the media type points to stays in place
    // after this returns.
    void SetMediaType(const GUID& subtype, ByteView sequence_header = {}, uint32_t flags = 0) {
        block.assign(kHeaderOffset + sequence_header.size(), 0);
        MPEG2VIDEOINFO info{};
        info.cbSequenceHeader = static_cast<DWORD>(sequence_header.size());
        info.dwFlags = flags;
        std::memcpy(block.data(), &info, kHeaderOffset);
        std::copy(sequence_header.begin(), sequence_header.end(), block.begin() + kHeaderOffset);
        AM_MEDIA_TYPE type{};
        type.subtype = subtype;
        type.formattype = FORMAT_MPEG2Video;
        type.cbFormat = static_cast<ULONG>(block.size());
        type.pbFormat = block.data();
        ASSERT_EQ(stream.SetMediaType(&type), S_OK);
    }
    // A byte stream whose media type carries no parameter sets.
    void SetAnnexBMediaType() {
        AM_MEDIA_TYPE type{};
        type.subtype = platform::FourCCSubtype("H264");
        ASSERT_EQ(stream.SetMediaType(&type), S_OK);
    }

    void Receive(ByteView bytes, REFERENCE_TIME start) {
        ASSERT_TRUE(SUCCEEDED(
            stream.Receive(bytes.data(), static_cast<uint32_t>(bytes.size()), start, kNoTime, 0)));
    }

    // One index per written sample, counted from 1 as in the file.
    std::vector<uint32_t> Descriptions() const {
        std::vector<uint32_t> indexes;
        for (const WrittenSampleRecord& record : stream.written) {
            indexes.push_back(record.sample_description_index);
        }
        return indexes;
    }

    // Per sample entry, its avcC's sets.
    std::vector<std::pair<std::vector<Bytes>, std::vector<Bytes>>> Entries() {
        // Builds a fresh track on each call and copies the sets out, because the track and its
        // boxes end with this function.
        ZOLT_BOX::BOX_TRAK trak;
        EXPECT_EQ(trak.Init(), S_OK);
        EXPECT_EQ(stream.BuildTrack(&trak), S_OK);
        std::vector<std::pair<std::vector<Bytes>, std::vector<Bytes>>> entries;
        for (const auto* entry :
             trak.mdia->minf->stbl->stsd->FindChildren<ZOLT_BOX::BOX_SampleEntryVisual>(
                 FourCC("avc1"))) {
            const auto& config = entry->FindChild<ZOLT_BOX::BOX_AVCC>(FourCC("avcC"))->config;
            entries.emplace_back(config.sps, config.pps);
        }
        return entries;
    }

    MP4MuxerStreamList list;
    MP4MuxerStreamAVC stream{&list};
    DrainingWriter writer;
    Bytes block;
};

// The length is big-endian and does not count its own four bytes: a unit of 300 bytes follows 00
// 00 01 2C.
Bytes WithLength(ByteView nal_unit) {
    return Join({ToBigEndian(static_cast<uint32_t>(nal_unit.size())), nal_unit});
}

// Joins the units into one buffer, so a test decides through its calls which of them share a
// Receive and its time.
Bytes AnnexB(std::initializer_list<ByteView> units) {
    Bytes stream;
    for (const ByteView unit : units) {
        stream.insert(stream.end(), {0, 0, 0, 1});
        stream.insert(stream.end(), unit.begin(), unit.end());
    }
    return stream;
}

TEST_F(AvcUnitsFixture, EverySetOfTheMediaTypeReachesTheParserAndTheFile) {
    const Bytes sps = MakeSps(0);
    const Bytes pps0 = MakePps(0);
    const Bytes pps1 = MakePps(1, 0, 3);
    // The leading 0 is the high byte of each 16-bit length, which works as long as a set is
    // shorter than 256 bytes.
    const Bytes header = Join({Bytes{0, static_cast<uint8_t>(sps.size())}, sps,
                               Bytes{0, static_cast<uint8_t>(pps0.size())}, pps0,
                               Bytes{0, static_cast<uint8_t>(pps1.size())}, pps1});
    // The 4 says that samples use four-byte lengths, which is what WithLength writes.
    SetMediaType(platform::FourCCSubtype("avc1"), header, 4);
    // Both picture parameter sets are named, the second one first. The slices come without any set
    // in front of them, so the media type is the only place the stream can learn the sets from.
    const Bytes slices[] = {MakeSlice(0, 1), MakeSlice(1, 1), MakeSlice(2, 0)};
    for (size_t i = 0; i < std::size(slices); ++i) {
        Receive(WithLength(slices[i]), static_cast<REFERENCE_TIME>(i) * 400000);
    }
    ASSERT_EQ(stream.EndOfStream(), S_OK);

    // Slices that name the second PPS are parsed, so every one becomes a sample.
    EXPECT_THAT(writer.Samples(),
                ElementsAre(WithLength(slices[0]), WithLength(slices[1]), WithLength(slices[2])));
    EXPECT_THAT(Entries(),
                ElementsAre(std::pair{std::vector<Bytes>{sps}, std::vector<Bytes>{pps0, pps1}}));
}

TEST_F(AvcUnitsFixture, ANewPictureParameterSetStartsTheNextSampleDescription) {
    SetAnnexBMediaType();
    const Bytes sps = MakeSps(0);
    const Bytes pps0 = MakePps(0);
    const Bytes pps1 = MakePps(1, 0, 3);
    // The second PPS stands between the second and third pictures, so it belongs to the third and
    // the description changes there. It all goes in as one buffer, so the change has to be found
    // from the units and not from buffer borders.
    Receive(AnnexB({sps, pps0, MakeSlice(0), MakeSlice(1), pps1, MakeSlice(2, 1), MakeSlice(3, 1)}),
            0);
    ASSERT_EQ(stream.EndOfStream(), S_OK);

    EXPECT_THAT(Descriptions(), ElementsAre(1, 1, 2, 2));
    // The parameter sets stay in the samples that follow them.
    const std::vector<Bytes> samples = writer.Samples();
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(samples[0], Join({WithLength(sps), WithLength(pps0), WithLength(MakeSlice(0))}));
    EXPECT_EQ(samples[2], Join({WithLength(pps1), WithLength(MakeSlice(2, 1))}));
    // The second entry lists only the PPS its samples use, not the earlier one as well, while the
    // unchanged SPS appears in both.
    EXPECT_THAT(Entries(),
                ElementsAre(std::pair{std::vector<Bytes>{sps}, std::vector<Bytes>{pps0}},
                            std::pair{std::vector<Bytes>{sps}, std::vector<Bytes>{pps1}}));
}

TEST_F(AvcUnitsFixture, EachSampleEntryDescribesTheSetsInItsAvcC) {
    // Two encodes one after the other: the second codes 176 x 144 under the SPS id that the
    // configuration holds at 320 x 240, which stays in the avcC; a third has sets of its own ids.
    SetAnnexBMediaType();
    const Bytes first = MakeSps(0, 30, 320, 240);
    const Bytes third = MakeSps(1, 40, 352, 288);
    Receive(AnnexB({first, MakePps(0), MakeSlice(0), MakeSlice(1)}), 0);
    Receive(AnnexB({MakeSps(0, 11), MakePps(0), MakeSlice(0), MakeSlice(1)}), 800000);
    Receive(AnnexB({third, MakePps(1, 1), MakeSlice(0, 1), MakeSlice(1, 1)}), 1'600'000);
    ASSERT_EQ(stream.EndOfStream(), S_OK);
    // Two pictures per encode. Redefining the sets under id 0 opens no new description, so the
    // first four samples share index 1 and the changed SPS travels in the sample data; the sets
    // with new ids open the second.
    EXPECT_THAT(Descriptions(), ElementsAre(1, 1, 1, 1, 2, 2));

    ZOLT_BOX::BOX_TRAK trak;
    ASSERT_EQ(trak.Init(), S_OK);
    ASSERT_EQ(stream.BuildTrack(&trak), S_OK);
    const auto entries =
        trak.mdia->minf->stbl->stsd->FindChildren<ZOLT_BOX::BOX_SampleEntryVisual>(FourCC("avc1"));
    ASSERT_EQ(entries.size(), 2u);
    struct Described {
        uint16_t width;
        uint16_t height;
        Bytes sps;
        // AVCProfileIndication and AVCLevelIndication are the SPS's profile_idc and level_idc
        // (ISO/IEC 14496-15, 5.3.3.1.2), its second and fourth bytes.
        uint8_t profile;
        uint8_t level;
    };
    const Described expected[] = {{320, 240, first, first[1], first[3]},
                                  {352, 288, third, third[1], third[3]}};
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& config = entries[i]->FindChild<ZOLT_BOX::BOX_AVCC>(FourCC("avcC"))->config;
        EXPECT_EQ(entries[i]->width, expected[i].width);
        EXPECT_EQ(entries[i]->height, expected[i].height);
        EXPECT_THAT(config.sps, ElementsAre(expected[i].sps));
        EXPECT_EQ(config.AVCProfileIndication, expected[i].profile);
        EXPECT_EQ(config.AVCLevelIndication, expected[i].level);
    }
    // A player shows the track at the size it starts with.
    EXPECT_EQ(trak.tkhd->width, 320u);
    EXPECT_EQ(trak.tkhd->height, 240u);
}

TEST_F(AvcUnitsFixture, FillerIsLeftOutAndEveryUnitGetsAFourByteLength) {
    SetAnnexBMediaType();
    const Bytes delimiter = Hex("09 F0");
    const Bytes filler = Hex("0C FF FF FF 80");
    const Bytes sps = MakeSps(0);
    const Bytes pps = MakePps(0);
    // Two slices of one picture, of 1000 and 800 bytes.
    const Bytes first = MakeSlice(0, 0, 1000 - MakeSlice(0, 0, 0).size());
    const Bytes second = MakeSlice(0, 0, 800 - MakeSlice(0, 0, 0, 50).size(), 50);
    Receive(AnnexB({delimiter, sps, pps, first, second, filler, delimiter, MakeSlice(1)}), 0);
    ASSERT_EQ(stream.EndOfStream(), S_OK);

    ASSERT_EQ(stream.written.size(), 2u);
    // Five units count, each with its four-byte length: delimiter, SPS, PPS and the two slices.
    // The five filler bytes and a length for them would show up as a larger size.
    EXPECT_EQ(stream.written[0].size, 4 + 2 + 4 + sps.size() + 4 + pps.size() + 4 + 1000 + 4 + 800);
    // The second delimiter already belongs to the next picture, although it comes before that
    // picture's slice.
    EXPECT_EQ(writer.Samples()[1], Join({WithLength(delimiter), WithLength(MakeSlice(1))}));
}

TEST_F(AvcUnitsFixture, APictureTakesTheFirstTimeBeforeItsFirstSliceOrThatSlicesOwn) {
    // Without VUI timing a 144-line picture lasts 1/29.97 s.
    constexpr REFERENCE_TIME kFrame = 333333;
    const Bytes headers = AnnexB({MakeSps(0), MakePps(0)});
    const Bytes idr = AnnexB({MakeSlice(0)});
    struct Piece {
        Bytes bytes;
        REFERENCE_TIME time;
    };
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::vector<REFERENCE_TIME> starts;
    };
    // Each case describes a first picture cut into timed and untimed buffers. In the first, the
    // slice's own 2,000,000 wins over the 1,000,000 of the sets before it; in the second, the
    // slice has no time and takes theirs; in the third, 5,000,000 arrives when the picture has
    // already begun and changes neither start.
    const Case cases[] = {
        {"the first slice's own time",
         {{AnnexB({Hex("09 F0")}), kNoTime}, {headers, 1'000'000}, {idr, 2'000'000}},
         {2'000'000, 2'000'000 + kFrame}},
        {"the parameter sets' time",
         {{AnnexB({Hex("09 F0")}), kNoTime}, {headers, 1'000'000}, {idr, kNoTime}},
         {1'000'000, 1'000'000 + kFrame}},
        {"a time between two slices of a picture is dropped",
         {{Join({headers, idr}), 1'000'000}, {AnnexB({MakeSlice(0, 0, 8, 50)}), 5'000'000}},
         {1'000'000, 1'000'000 + kFrame}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One stream serves all the cases, and the comparison at the end of the loop holds only if
        // this call leaves it without samples from the case before.
        SetAnnexBMediaType();
        for (const Piece& piece : c.pieces) {
            Receive(piece.bytes, piece.time);
        }
        // An untimed second picture ends the first one, and its start shows that the timeline runs
        // on from the time that was chosen.
        Receive(AnnexB({MakeSlice(1)}), kNoTime);
        ASSERT_EQ(stream.EndOfStream(), S_OK);
        std::vector<REFERENCE_TIME> starts;
        for (const WrittenSampleRecord& record : stream.written) {
            starts.push_back(record.start);
        }
        EXPECT_EQ(starts, c.starts);
    }
}

// Pictures received but not yet queued.
size_t HeldPictures(const MP4MuxerStream& stream, size_t received) {
    // Of 40 pictures received, with 30 written and 2 queued, 8 are held. `received` must be at
    // least the sum of the other two, as the difference is unsigned.
    return received - stream.written.size() - stream.pending.size();
}

TEST_F(AvcUnitsFixture, AGroupWithoutAnEndIsHandedOnAsItGrows) {
    // After its first picture an intra-refresh stream has no intra picture, and with an endless
    // refresh period no recovery point either.
    const Encoding encoding("-x264-params intra-refresh=1:keyint=infinite", 10);
    SetAnnexBMediaType();
    size_t at = 0;
    size_t most_held = 0;
    for (size_t i = 0; i < encoding.packets.size(); ++i) {
        const Packet& packet = encoding.packets[i];
        Receive({encoding.annex_b.data() + at, packet.size}, packet.pts);
        at += packet.size;
        // Taken after each packet, because a peak in the middle of the stream would not show at
        // its end.
        most_held = std::max(most_held, HeldPictures(stream, i + 1));
    }
    // The extra one is the newest packet: it counts as received, but its picture is not complete
    // until the next one begins.
    EXPECT_LE(most_held, MP4MuxerStreamVideo::kMostHeldPictures + 1);
    // 250 pictures have gone in by now, so the list of access units has to be trimmed as parts are
    // handed on. It is read before EndOfStream, while the stream is still in the middle of its
    // group.
    EXPECT_LE(stream.AccessUnits().size(), 4 * MP4MuxerStreamVideo::kMostHeldPictures);
    ASSERT_EQ(stream.EndOfStream(), S_OK);
    ASSERT_EQ(stream.written.size(), encoding.packets.size());
    for (size_t i = 0; i < encoding.packets.size(); ++i) {
        EXPECT_NEAR(stream.written[i].start, encoding.packets[i].pts, 10'000) << i;
        // Handing a group on in parts must not make the first picture of a later part a sync
        // sample.
        EXPECT_EQ(stream.written[i].sync, i == 0) << i;
    }
}

TEST_F(AvcUnitsFixture, ARecoveryPointEndsAGroup) {
    // A recovery point every 10 pictures, each on a P picture.
    const Encoding encoding("-bf 0 -x264-params intra-refresh=1:keyint=10");
    SetAnnexBMediaType();
    size_t at = 0;
    // EndOfStream is never called, so what has been written was released by arriving pictures
    // alone.
    for (size_t i = 0; i < 31; ++i) {
        const Packet& packet = encoding.packets[i];
        Receive({encoding.annex_b.data() + at, packet.size}, packet.pts);
        at += packet.size;
        // A unit is parsed once the next one begins: the group before picture 10 ends when
        // picture 11 arrives.
        if (i == 11 || i == 21) {
            // At i = 11 the pictures 0 to 9 are out, which is 10; at i = 21 it is 20. The picture
            // with the recovery point and the one after it are still held.
            EXPECT_EQ(stream.written.size(), i - 1) << i;
        }
    }
}

TEST_F(AvcUnitsFixture, KeptTimesMoveWithTheNormalisedTimeline) {
    const Encoding encoding("-g 12");
    SetAnnexBMediaType();
    constexpr REFERENCE_TIME kLate = 10 * kUnitsPerSecond;
    size_t at = 0;
    for (size_t i = 0; i < encoding.packets.size(); ++i) {
        const Packet& packet = encoding.packets[i];
        // The start times are normalised in the middle of the second GOP, while its pictures
        // wait in the stream.
        if (i == 17) {
            // Groups have 12 pictures, so index 17 is the sixth of the second group. By then the
            // first group has been written with the late times, part of the second is waiting, and
            // the rest is still to come with late times. The final comparison covers all three, so
            // the shift has to reach written records, held pictures and the offset for later
            // buffers.
            stream.ShiftTimes(-kLate);
        }
        // Later buffers get the new offset from the stream itself.
        Receive({encoding.annex_b.data() + at, packet.size}, packet.pts + kLate);
        at += packet.size;
    }
    ASSERT_EQ(stream.EndOfStream(), S_OK);
    ASSERT_EQ(stream.written.size(), encoding.packets.size());
    for (size_t i = 0; i < encoding.packets.size(); ++i) {
        EXPECT_NEAR(stream.written[i].start, encoding.packets[i].pts, 10'000) << i;
    }
}

// Writes every queued sample at once, as DrainingWriter does, and at the `shift_at`th one first
// moves the stream's timeline by `delta`, as the write pass of a first fragment does.
class ShiftingWriter final : public DrainingWriter {
public:
    // Counts first and shifts before passing the call on, so the sample that triggers the shift is
    // queued but not yet written. The stream is called back while it is still handing on a group,
    // so the remaining pictures of that group are queued after the shift.
    HRESULT OnSampleQueued() override {
        if (++queued == shift_at) {
            stream->ShiftTimes(delta);
        }
        return DrainingWriter::OnSampleQueued();
    }

    // Counts from 1, so the default of 0 never triggers a shift.
    size_t shift_at = 0;
    REFERENCE_TIME delta = 0;
    size_t queued = 0;
};

TEST_F(AvcUnitsFixture, PicturesQueuedAfterTheTimelineMovesInTheirGroupMoveWithIt) {
    const Encoding encoding("-g 12");
    SetAnnexBMediaType();
    constexpr REFERENCE_TIME kLate = 10 * kUnitsPerSecond;
    ShiftingWriter shifting;
    shifting.stream = &stream;
    // The sixth picture of the second group, which is queued when the third begins.
    shifting.shift_at = 18;
    shifting.delta = -kLate;
    // Takes the place of the writer that SetUp registered.
    stream.SetNotify(&shifting);
    size_t at = 0;
    for (const Packet& packet : encoding.packets) {
        Receive({encoding.annex_b.data() + at, packet.size}, packet.pts + kLate);
        at += packet.size;
    }
    ASSERT_EQ(stream.EndOfStream(), S_OK);
    // Shows that the stream gave one notification per picture, even with the shift inside one of
    // them.
    ASSERT_EQ(shifting.queued, encoding.packets.size());
    ASSERT_EQ(stream.written.size(), encoding.packets.size());
    for (size_t i = 0; i < encoding.packets.size(); ++i) {
        EXPECT_NEAR(stream.written[i].start, encoding.packets[i].pts, 10'000) << i;
    }
}

// The decoded pictures' hashes, in output order.
std::vector<std::string> FrameHashes(const std::string& file) {
    std::istringstream lines(
        test::Ffmpeg("-i " + file + " -map 0:v -fps_mode passthrough -f framemd5 -"));
    std::vector<std::string> hashes;
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '#') {
            hashes.push_back(line.substr(line.rfind(',') + 1));
        }
    }
    return hashes;
}

TEST(AvcStreamThroughTheManagerTest, MakesAFileThatDecodesAsTheElementaryStream) {
    const Encoding encoding("-g 12 -x264-params b-pyramid=normal:open-gop=1");
    const std::vector<std::string> expected = FrameHashes(encoding.dir / "stream.h264");
    // With one hash per packet, a picture lost by the muxer shows as a shorter list in the
    // comparison below.
    ASSERT_EQ(expected.size(), encoding.packets.size());
    for (const bool prefixed : {false, true}) {
        SCOPED_TRACE(prefixed ? "length-prefixed" : "Annex B");
        MP4MuxerManager manager;
        const auto output = platform::StreamObject::Make<test::MemoryStream>();
        // The calls follow a fixed order: reset, output, start, then the stream and its samples,
        // and Stop at the end.
        manager.Reset();
        ASSERT_EQ(manager.SetOutput(output.Get(), nullptr), S_OK);
        manager.Start(WriterSettings{});
        AM_MEDIA_TYPE type{};
        type.majortype = MEDIATYPE_Video;
        type.subtype = platform::FourCCSubtype("H264");
        Bytes block;
        if (prefixed) {
            uint32_t length_size = 0;
            block = Avc1FormatBlock(encoding.avcc, &length_size);
            type.subtype = platform::FourCCSubtype("avc1");
            type.formattype = FORMAT_MPEG2Video;
            type.cbFormat = static_cast<ULONG>(block.size());
            type.pbFormat = block.data();
        }
        MP4MuxerStream* const stream = manager.CreateStream(&type);
        ASSERT_NE(stream, nullptr);
        size_t at = 0;
        for (size_t i = 0; i < encoding.packets.size(); ++i) {
            const ByteView bytes =
                prefixed ? ByteView(encoding.samples[i])
                         : ByteView(encoding.annex_b).subspan(at, encoding.packets[i].size);
            at += encoding.packets[i].size;
            ASSERT_TRUE(
                SUCCEEDED(manager.Receive(stream, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                          encoding.packets[i].pts, kNoTime, kNoTime)));
        }
        // The output is read only after Stop, when the file is complete.
        ASSERT_EQ(manager.Stop(), S_OK);
        const std::string file = encoding.dir / (prefixed ? "prefixed.mp4" : "annexb.mp4");
        test::SaveFile(file, output->Contents());
        EXPECT_EQ(FrameHashes(file), expected);
    }
}

// A file's first sample entry's width and height, then its first track header's, as FFmpeg reads
// them: the entry's are whole pixels (ISO/IEC 14496-12, 12.1.3), the header's 16.16 fixed-point
// numbers at its end (8.3.2).
std::array<uint32_t, 4> ReadSizes(ByteView file) {
    // The first entry follows the sample description's full box header and entry count.
    const ByteView entry = FindBox(file, "stsd").subspan(16);
    const ByteView tkhd = FindBox(file, "tkhd");
    // Width and height follow 32 bytes into the entry: 8 of box header, 8 that sample entries of
    // all kinds share, and 16 reserved or predefined. In the track header 320 is stored as 01 40
    // 00 00, and the shift by 16 drops the fraction.
    return {static_cast<uint32_t>(FromBigEndian(entry.subspan(32, 2))),
            static_cast<uint32_t>(FromBigEndian(entry.subspan(34, 2))),
            static_cast<uint32_t>(FromBigEndian(tkhd.last(8).first(4)) >> 16),
            static_cast<uint32_t>(FromBigEndian(tkhd.last(4)) >> 16)};
}

TEST(AvcStreamThroughTheManagerTest, AStreamThatChangesSizeUnderOneSetIdShowsItsFirstSize) {
    // Two encodes one after the other, both under SPS id 0: 3 s of 320 x 240, then 2 s of
    // 176 x 144.
    const test::TempDir dir;
    const std::string parts[] = {"size=320x240:rate=25:duration=3",
                                 "size=176x144:rate=25:duration=2"};
    Bytes stream;
    std::vector<Packet> packets;
    for (size_t i = 0; i < std::size(parts); ++i) {
        const std::string name = dir / ("part" + std::to_string(i));
        test::Ffmpeg("-f lavfi -i testsrc2=" + parts[i] + " -c:v libx264 -g 12 -bf 2 -map 0 " +
                     "-f tee '[f=framecrc]" + name + ".txt|[f=h264]" + name + ".h264|[f=mp4]" +
                     name + ".mp4'");
        const Bytes part = test::LoadFile(name + ".h264");
        // `packets` is still empty for the first encode alone; the second starts where the first
        // one's 3 seconds end, at 30,000,000.
        const REFERENCE_TIME offset = packets.empty() ? 0 : 3 * kUnitsPerSecond;
        for (Packet packet : ReadPackets(test::LoadText(name + ".txt"))) {
            packet.pts += offset;
            packets.push_back(packet);
        }
        // The bytes are joined in the same order as the packets, so one running offset cuts the
        // whole stream by packet size.
        stream.insert(stream.end(), part.begin(), part.end());
    }
    test::SaveFile(dir / "both.h264", stream);

    MP4MuxerManager manager;
    const auto output = platform::StreamObject::Make<test::MemoryStream>();
    manager.Reset();
    ASSERT_EQ(manager.SetOutput(output.Get(), nullptr), S_OK);
    manager.Start(WriterSettings{});
    AM_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Video;
    type.subtype = platform::FourCCSubtype("H264");
    MP4MuxerStream* const track = manager.CreateStream(&type);
    ASSERT_NE(track, nullptr);
    size_t at = 0;
    for (const Packet& packet : packets) {
        ASSERT_TRUE(
            SUCCEEDED(manager.Receive(track, stream.data() + at, static_cast<uint32_t>(packet.size),
                                      packet.pts, kNoTime, kNoTime)));
        at += packet.size;
    }
    ASSERT_EQ(manager.Stop(), S_OK);
    const std::string file = dir / "out.mp4";
    test::SaveFile(file, output->Contents());

    // The reference is the joined byte stream, so pictures of both sizes have to decode as they do
    // without the muxer.
    EXPECT_EQ(FrameHashes(file), FrameHashes(dir / "both.h264"));
    // The sizes of FFmpeg's own file of the first encode, which the avcC's set codes, and what
    // ffprobe shows of the two.
    EXPECT_EQ(ReadSizes(output->Contents()), ReadSizes(test::LoadFile(dir / "part0.mp4")));
    // Prints bare values without a file name, so the output for two different files can be
    // compared as text.
    const std::string shown = "-show_entries stream=width,height,sample_aspect_ratio -of csv=p=0 ";
    EXPECT_EQ(test::Ffprobe(shown + file), test::Ffprobe(shown + dir / "part0.mp4"));
}

}  // namespace
}  // namespace ZOLTMUX
