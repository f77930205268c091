/*
 * Feeds hand-built media types to an MPEG-4 Part 2 decoder configuration and checks the records it
 * keeps and the sample entries it makes of them. Helpers join elementary stream headers, put them
 * behind a format structure and wrap that block in an AM_MEDIA_TYPE, which merely points into the
 * block, so the block has to outlive the type. The tests then call LoadFromMediaType, one of them
 * with Append and Commit on top, and read the result back through the records or through
 * CreateSampleEntries.
 */
#include "muxer/video/MP4DecoderConfigMpeg4.h"

#include <gmock/gmock.h>

#include <cstddef>
#include <cstring>

#include "MP4BOX/SampleEntryBoxes.h"
#include "muxer/video/MPEG4TestUnits.h"
#include "support/TestBytes.h"

namespace ZOLTMUX {
namespace {

using test::Join;
using testing::ElementsAre;

// Taken instead of sizeof because dwSequenceHeader is a placeholder array inside the structure:
// sizeof would count the first header bytes as part of the fixed structure.
constexpr size_t kSequenceHeaderOffset = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);

// The headers of a visual object sequence of one 352 x 288 layer.
Bytes Headers(uint32_t width = 352, uint32_t height = 288) {
    return Join({test::MakeVisualObjectSequence(), test::MakeVisualObject(),
                 test::MakeVideoObject(), test::MakeVol(width, height)});
}

// A format block of `fixed` bytes (its structure zeroed) followed by `extra`.
Bytes Block(size_t fixed, ByteView extra) {
    Bytes block(fixed, 0);
    block.insert(block.end(), extra.begin(), extra.end());
    return block;
}

// The claimed count goes into cbSequenceHeader whatever the length of `headers`, so a test can
// make the two disagree.
Bytes Mpeg2VideoInfo(ByteView headers, DWORD claimed) {
    Bytes block = Block(kSequenceHeaderOffset, headers);
    MPEG2VIDEOINFO info{};
    info.cbSequenceHeader = claimed;
    // Copying the whole structure would overwrite the first header bytes that Block has already
    // put behind the fixed part.
    std::memcpy(block.data(), &info, kSequenceHeaderOffset);
    return block;
}

// Nothing is copied: pbFormat points into the caller's vector, so the block must be neither
// resized nor destroyed while the type is in use.
AM_MEDIA_TYPE Type(const GUID& format_type, Bytes* block) {
    AM_MEDIA_TYPE type{};
    type.subtype = platform::FourCCSubtype("MP4V");
    type.formattype = format_type;
    type.cbFormat = static_cast<ULONG>(block->size());
    type.pbFormat = block->data();
    return type;
}

// Copies the first unit of the first set of each record, since GetRecordSets hands out views. It
// uses EXPECT_TRUE because ASSERT macros cannot stand in a function that returns a value.
std::vector<Bytes> RecordBytes(const MP4DecoderConfigMpeg4& config) {
    std::vector<Bytes> records;
    std::vector<std::vector<ByteView>> sets;
    for (const auto& record : config.GetRecords()) {
        EXPECT_TRUE(config.GetRecordSets(record, &sets));
        records.push_back(test::Copy(sets[0][0]));
    }
    return records;
}

TEST(MP4DecoderConfigMpeg4, TheFormatBlocksHeadersWithAStartCodeAddedAreTheFirstRecord) {
    const Bytes headers = Headers();
    const Bytes expected = Join({headers, test::Hex("00 00 01 00")});
    struct Row {
        const char* name;
        GUID format_type;
        Bytes block;
    };
    // 88 and 112 are the sizes of the two structures, the second having 24 more bytes of fields,
    // and the headers start right behind them. Only MPEG2VIDEOINFO states the length of its
    // headers; for the other two it follows from cbFormat.
    Row rows[] = {
        {"VIDEOINFOHEADER", FORMAT_VideoInfo, Block(88, headers)},
        {"VIDEOINFOHEADER2", FORMAT_VideoInfo2, Block(112, headers)},
        {"MPEG2VIDEOINFO", FORMAT_MPEG2Video,
         Mpeg2VideoInfo(headers, static_cast<DWORD>(headers.size()))},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        MP4DecoderConfigMpeg4 config;
        const AM_MEDIA_TYPE type = Type(row.format_type, &row.block);
        ASSERT_EQ(config.LoadFromMediaType(&type), S_OK);
        // ElementsAre with one matcher also demands that there is exactly one record.
        EXPECT_THAT(RecordBytes(config), ElementsAre(expected));
        EXPECT_EQ(config.GetRecords()[0].number, 1u);
        EXPECT_EQ(config.descriptor.vol.video_object_layer_width, 352u);
        EXPECT_EQ(config.descriptor.vol.video_object_layer_height, 288u);
    }
}

TEST(MP4DecoderConfigMpeg4, RefusesBlocksThatAreShortContradictThemselvesOrHoldNoLayer) {
    const Bytes headers = Headers();
    const Bytes no_vol = Join({test::MakeVisualObjectSequence(), test::MakeVisualObject()});
    struct Row {
        const char* name;
        GUID format_type;
        Bytes block;
        // Clears pbFormat but leaves cbFormat at its full size, so the size alone would make the
        // block look usable.
        bool no_pointer = false;
    };
    // The short rows are one byte under the fixed structure. The 4 GiB claim covers wrap-around:
    // added to the offset in 32 bits, 0xFFFFFFFF gives the offset minus one, which would seem to
    // lie within the block. The last two rows hold good headers, so only the missing pointer or
    // the format type can cause the refusal.
    Row rows[] = {
        {"VIDEOINFOHEADER without headers", FORMAT_VideoInfo, Block(88, {})},
        {"VIDEOINFOHEADER without a layer", FORMAT_VideoInfo, Block(88, no_vol)},
        {"87 bytes of VIDEOINFOHEADER", FORMAT_VideoInfo, Block(87, {})},
        {"111 bytes of VIDEOINFOHEADER2", FORMAT_VideoInfo2, Block(111, {})},
        {"MPEG2VIDEOINFO shorter than its fixed part", FORMAT_MPEG2Video,
         Bytes(kSequenceHeaderOffset - 1, 0)},
        {"sequence header past the block", FORMAT_MPEG2Video,
         Mpeg2VideoInfo(headers, static_cast<DWORD>(headers.size() + 1))},
        {"sequence header of 4 GiB", FORMAT_MPEG2Video, Mpeg2VideoInfo(headers, 0xFFFFFFFF)},
        {"no format block", FORMAT_VideoInfo, Block(88, headers), true},
        {"another format type", FORMAT_WaveFormatEx, Block(88, headers)},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        MP4DecoderConfigMpeg4 config;
        // What a stream of the block would be read with: the block's own bytes only.
        AM_MEDIA_TYPE type = Type(row.format_type, &row.block);
        if (row.no_pointer) {
            type.pbFormat = nullptr;
        }
        EXPECT_EQ(config.LoadFromMediaType(&type), E_FAIL);
        EXPECT_TRUE(config.GetRecords().empty());
    }
}

TEST(MP4DecoderConfigMpeg4, EachRecordBecomesAnEntryOfItsLayersSize) {
    MP4DecoderConfigMpeg4 config;
    Bytes block = Block(88, Headers(352, 288));
    const AM_MEDIA_TYPE type = Type(FORMAT_VideoInfo, &block);
    ASSERT_EQ(config.LoadFromMediaType(&type), S_OK);
    // In-band headers of another size, then user data alone: it keeps the size before it.
    const Bytes larger = Headers(720, 576);
    const Bytes user_data = test::MakeUserData('x');
    // Commit runs once per buffer, so each buffer closes a record of its own; with the one from
    // the media type that makes three.
    for (const Bytes* bytes : {&larger, &user_data}) {
        config.Append(*bytes, false);
        config.Commit();
    }
    // A size that no header here codes: an entry that fell back on the defaults would show 1 x 1
    // and fail the comparison below.
    config.default_width = 1;
    config.default_height = 1;
    ZOLT_BOX::BOX_STSD stsd;
    ASSERT_EQ(config.CreateSampleEntries(&stsd), S_OK);

    const std::vector<Bytes> records = RecordBytes(config);
    ASSERT_EQ(records.size(), 3u);
    ASSERT_EQ(stsd.children.size(), 3u);
    const std::pair<uint16_t, uint16_t> sizes[] = {{352, 288}, {720, 576}, {720, 576}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto* entry = dynamic_cast<ZOLT_BOX::BOX_SampleEntryVisual*>(stsd.children[i].get());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->type, FourCC("mp4v"));
        EXPECT_EQ(std::pair(entry->width, entry->height), sizes[i]);
        EXPECT_EQ(entry->data_reference_index, 1);
        const auto& decoder =
            entry->FindChild<ZOLT_BOX::BOX_ESDS>(FourCC("esds"))->descriptor.decoderConfig;
        EXPECT_EQ(decoder.objectTypeIndication, 0x20);
        // Entries and records are compared index by index, so CreateSampleEntries has to keep the
        // order of the records.
        EXPECT_EQ(test::Copy(decoder.decSpecificInfo.rawConfig.GetData()), records[i]);
    }
}

}  // namespace
}  // namespace ZOLTMUX
