/*
 * Checks the boxes of the movie header tree, from single header boxes up to a whole moov that is
 * written and read again. Single boxes are compared with hex worked out by hand; since some carry
 * the current time, a helper checks those fields against the clock and blanks them first. The tree
 * tests follow the split between `children`, which owns the boxes, and cached pointers such as
 * `mdia` or `tkhd`, which some boxes write from and which reading fills in. The last test gives
 * damaged and deeply nested input and expects the bad box to go while its neighbours stay.
 */
#include <gmock/gmock.h>

#include <ctime>
#include <string>
#include <typeindex>

#include "BoxTestIO.h"
#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "support/TestBytes.h"

namespace ZOLT_BOX {
namespace {

using test::Hex;

// From 1904-01-01 to 1970-01-01: 66 years, of which 17 are leap years (1904 to 1968).
constexpr uint64_t kSecondsFrom1904 = (66 * 365 + 17) * uint64_t{86400};

// The 3 x 3 matrix in row order, 36 bytes. The 1.0 of the first two rows is in 16.16 fixed point
// (00010000), that of the last in 2.30 (40000000).
constexpr const char* kUnityMatrixHex =
    "00010000 00000000 00000000 00000000 00010000 00000000 00000000 00000000 40000000";

// Joins pieces at run time, because the matrix is a pointer and cannot be merged with neighbouring
// string literals by the compiler.
std::string Spell(std::initializer_list<const char*> pieces) {
    std::string spelt;
    for (const char* piece : pieces) {
        spelt += piece;
    }
    return spelt;
}

// Writes a header box and checks that its creation and modification times, two fields of `width`
// bytes from `at` on, hold the current time; then blanks them for comparison.
Bytes WrittenWithTimesBlanked(BOX_BASE& box, size_t at, size_t width) {
    // The clock is read before and after the write, so a second that ticks over in between does
    // not fail the test.
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr)) + kSecondsFrom1904;
    Bytes bytes = test::Written(box);
    const uint64_t after = static_cast<uint64_t>(std::time(nullptr)) + kSecondsFrom1904;
    // Without this, the loop below would reach past the end of a box that came out too short.
    if (bytes.size() < at + 2 * width) {
        ADD_FAILURE() << "only " << bytes.size() << " bytes";
        return bytes;
    }
    // Runs twice: with `at` 12 and `width` 4 it takes the fields at 12 and 16, with `width` 8
    // those at 12 and 20.
    for (size_t field = at; field < at + 2 * width; field += width) {
        const uint64_t time = FromBigEndian(ByteView(bytes).subspan(field, width));
        EXPECT_GE(time, before);
        EXPECT_LE(time, after);
        std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(field), width, 0);
    }
    return bytes;
}

// A child whose write fails with a code that no other box in these tests returns, so a test can
// tell that its parent passes on that very error.
class FailingBox : public BOX_BASE {
public:
    FailingBox() : BOX_BASE(FourCC("fail")) {}
    HRESULT Write(MP4BoxIO*) override { return E_ACCESSDENIED; }
};

TEST(MovieBoxes, TheGeneratorMakesTheClassOfEachCode) {
    const std::pair<uint32_t, std::type_index> rows[] = {
        {FourCC("ftyp"), typeid(BOX_FTYP)},
        {FourCC("moov"), typeid(BOX_MOOV)},
        {FourCC("mvhd"), typeid(BOX_MVHD)},
        {FourCC("trak"), typeid(BOX_TRAK)},
        {FourCC("tkhd"), typeid(BOX_TKHD)},
        {FourCC("edts"), typeid(BOX_EDTS)},
        {FourCC("elst"), typeid(BOX_ELST)},
        {FourCC("mdia"), typeid(BOX_MDIA)},
        {FourCC("mdhd"), typeid(BOX_MDHD)},
        {FourCC("hdlr"), typeid(BOX_HDLR)},
        {FourCC("minf"), typeid(BOX_MINF)},
        {FourCC("vmhd"), typeid(BOX_VMHD)},
        {FourCC("smhd"), typeid(BOX_SMHD)},
        {FourCC("nmhd"), typeid(BOX_NMHD)},
        {FourCC("dinf"), typeid(BOX_DINF)},
        {FourCC("dref"), typeid(BOX_DREF)},
        {FourCC("url "), typeid(BOX_URL)},
        {FourCC("udta"), typeid(BOX_UDTA)},
        {FourCC("uuid"), typeid(BOX_UUID)},
        {FourCC("free"), typeid(BOX_FREE)},
        {FourCC("mdat"), typeid(BOX_MDAT)},
        {FourCC("pasp"), typeid(BOX_PASP)},
        {FourCC("wave"), typeid(BOX_WAVE)},
        {FourCC("tims"), typeid(BOX_TIMS)},
        // Read as a plain box: its payload is not parsed.
        {FourCC("iods"), typeid(BOX_BASE)},
    };
    for (const auto& [code, type] : rows) {
        const auto box = TheBoxGenerator()->Create(code);
        ASSERT_NE(box, nullptr) << std::hex << code;
        // The exact class is compared, so a code that falls back to a plain BOX_BASE fails unless
        // its row asks for that.
        EXPECT_EQ(std::type_index(typeid(*box)), type) << std::hex << code;
        EXPECT_EQ(box->type, code);
    }
}

TEST(BOX_MVHD, TakesVersion1OnlyForADurationBeyond32Bits) {
    // 0xFFFFFFFF is the largest duration that version 0 can hold. One more turns creation time,
    // modification time and duration into 64-bit fields, 3 * 4 bytes in all: 108 (0x6C) becomes
    // 120 (0x78).
    const struct {
        int64_t duration;
        size_t time_width;
        std::string bytes;
    } cases[] = {
        {0xFFFFFFFF, 4,
         Spell({"0000006C 6D766864 00000000 00000000 00000000 000003E8 FFFFFFFF",
                "00010000 0100 0000 00000000 00000000", kUnityMatrixHex,
                "000000000000000000000000 000000000000000000000000 00000002"})},
        {0x100000000, 8,
         Spell({"00000078 6D766864 01000000 0000000000000000 0000000000000000 000003E8",
                "0000000100000000 00010000 0100 0000 00000000 00000000", kUnityMatrixHex,
                "000000000000000000000000 000000000000000000000000 00000002"})},
    };
    for (const auto& [duration, time_width, bytes] : cases) {
        BOX_MVHD mvhd;
        mvhd.timescale = 1000;
        mvhd.duration = duration;
        mvhd.next_track_ID = 2;
        // The times start at byte 12, behind size, type, version and flags.
        EXPECT_EQ(WrittenWithTimesBlanked(mvhd, 12, time_width), Hex(bytes)) << duration;

        const auto read = test::ReadOne<BOX_MVHD>(test::Written(mvhd));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->timescale, 1000u);
        EXPECT_EQ(read->duration, duration);
        EXPECT_EQ(read->next_track_ID, 2u);
    }
}

TEST(BOX_TKHD, WritesAnEnabledTrackWithItsPictureSizeIn16Dot16) {
    BOX_TKHD tkhd;
    tkhd.track_ID = 1;
    tkhd.duration = 5000;
    tkhd.width = 720;
    tkhd.height = 576;
    // 16.16 puts the pixels in the upper half: 720 is 0x2D0, written 02D00000, and 576 is 0x240,
    // written 02400000. The flags value 1 marks the track as enabled.
    EXPECT_EQ(WrittenWithTimesBlanked(tkhd, 12, 4),
              Hex(Spell({"0000005C 746B6864 00000001 00000000 00000000 00000001 00000000 00001388",
                         "00000000 00000000 0000 0000 0000 0000", kUnityMatrixHex,
                         "02D00000 02400000"})));

    // One past 32 bits, so the box changes to version 1 and its three time fields grow by 4 bytes
    // each: 92 + 12 = 104, or 0x68.
    tkhd.duration = 0x100000000;
    tkhd.volume = 0x0100;
    const Bytes wide = test::Written(tkhd);
    EXPECT_EQ(wide.size(), 104u);
    EXPECT_EQ(test::Copy(ByteView(wide).first(12)), Hex("00000068 746B6864 01000001"));

    const auto read = test::ReadOne<BOX_TKHD>(wide);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->track_ID, 1u);
    EXPECT_EQ(read->duration, 0x100000000);
    EXPECT_EQ(read->volume, 0x0100);
    // The size that was read has fields of its own, in whole pixels, apart from the `width` and
    // `height` that are written.
    EXPECT_EQ(read->read_width, 720u);
    EXPECT_EQ(read->read_height, 576u);
}

TEST(BOX_ELST, WritesEachEditAtNormalRateAndWidensOnlyWhenAValueNeedsIt) {
    using Entry = BOX_ELST::Entry;
    // An edit takes 4 + 4 + 4 bytes in version 0 and 8 + 8 + 4 in version 1, so one edit makes 16
    // + 12 = 28 (0x1C) or 16 + 20 = 36 (0x24). Either value beyond 32 bits is enough to widen the
    // box. An empty edit is written as FFFFFFFF, which fits version 0 and does not widen it.
    const struct {
        std::vector<Entry> entries;
        const char* bytes;
    } cases[] = {
        {{{1000, 0}}, "0000001C 656C7374 00000000 00000001 000003E8 00000000 0001 0000"},
        {{{1000, 0}, {500, 2000}},
         "00000028 656C7374 00000000 00000002 000003E8 00000000 00010000 000001F4 000007D0 "
         "00010000"},
        {{{1000, BOX_ELST::kEmptyEdit}},
         "0000001C 656C7374 00000000 00000001 000003E8 FFFFFFFF 00010000"},
        {{{0x100000000, 0}},
         "00000024 656C7374 01000000 00000001 0000000100000000 0000000000000000 00010000"},
        {{{10, 0x100000000}},
         "00000024 656C7374 01000000 00000001 000000000000000A 0000000100000000 00010000"},
    };
    for (const auto& [entries, bytes] : cases) {
        BOX_ELST elst;
        elst.entries = entries;
        EXPECT_EQ(test::Written(elst), Hex(bytes)) << bytes;
        const auto read = test::ReadOne<BOX_ELST>(Hex(bytes));
        ASSERT_NE(read, nullptr) << bytes;
        EXPECT_EQ(read->entries, entries) << bytes;
    }

    // Only the media time is signed in version 0: a duration of 2^31 stays positive.
    const auto read = test::ReadOne<BOX_ELST>(
        Hex("0000001C 656C7374 00000000 00000001 80000000 FFFFFFFF 00010000"));
    ASSERT_NE(read, nullptr);
    EXPECT_THAT(read->entries, testing::ElementsAre(Entry{0x80000000, -1}));
}

TEST(BOX_MDHD, WritesTheUnknownLanguageByDefault) {
    BOX_MDHD mdhd;
    mdhd.timescale = 90000;
    mdhd.duration = 180000;
    EXPECT_EQ(WrittenWithTimesBlanked(mdhd, 12, 4),
              Hex("00000020 6D646864 00000000 00000000 00000000 00015F90 0002BF20 55CB 0000"));

    mdhd.duration = 0x100000000;
    // Three letters of 5 bits each, counted from a = 1: e, n, g are 5, 14, 7, and (5 << 10) + (14
    // << 5) + 7 = 0x15C7.
    mdhd.language = 0x15C7;  // "eng"
    const Bytes wide = test::Written(mdhd);
    // 32 bytes in version 0, plus 4 for each of the three time fields.
    EXPECT_EQ(wide.size(), 44u);
    const auto read = test::ReadOne<BOX_MDHD>(wide);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->timescale, 90000u);
    EXPECT_EQ(read->duration, 0x100000000);
    EXPECT_EQ(read->language, 0x15C7);
}

TEST(BOX_HDLR, WritesTheHandlerTypeAndNameOfEachKind) {
    // The name starts at byte 32 and ends with a zero byte, which counts in the size: the first
    // name takes 18 bytes, so the box has 50, or 0x32.
    const struct {
        BOX_HDLR::Kind kind;
        const char* bytes;
    } cases[] = {
        {BOX_HDLR::kVideo,
         "00000032 68646C72 00000000 00000000 76696465 000000000000000000000000 "
         "49534F20566964656F2048616E646C657200"},
        {BOX_HDLR::kSound,
         "00000032 68646C72 00000000 00000000 736F756E 000000000000000000000000 "
         "49534F20417564696F2048616E646C657200"},
        {BOX_HDLR::kHint,
         "00000025 68646C72 00000000 00000000 68696E74 000000000000000000000000 68696E7400"},
        {BOX_HDLR::kObjectDescriptor,
         "00000025 68646C72 00000000 00000000 696F6474 000000000000000000000000 696F647400"},
    };
    for (const auto& [kind, bytes] : cases) {
        BOX_HDLR hdlr;
        hdlr.kind = kind;
        EXPECT_EQ(test::Written(hdlr), Hex(bytes)) << kind;
        const auto read = test::ReadOne<BOX_HDLR>(Hex(bytes));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->kind, kind);
    }

    BOX_HDLR text;
    // Text can be read, as the next test shows, but not written. The kind has to be checked before
    // the header goes out, or the stream would be left with half a box.
    text.kind = BOX_HDLR::kText;
    test::VectorIO io;
    EXPECT_EQ(text.Write(&io), E_INVALIDARG) << "a kind without a handler type";
    EXPECT_TRUE(io.bytes.empty());
}

TEST(BOX_HDLR, ReadsTextAndTakesUnknownTypesForVideo) {
    // The name is empty here, just its zero byte: 32 + 1 = 33, or 0x21.
    const struct {
        const char* bytes;
        BOX_HDLR::Kind kind;
    } cases[] = {
        {"00000021 68646C72 00000000 00000000 74657874 000000000000000000000000 00",
         BOX_HDLR::kText},
        {"00000021 68646C72 00000000 00000000 61626364 000000000000000000000000 00",
         BOX_HDLR::kVideo},
    };
    for (const auto& [bytes, kind] : cases) {
        const auto read = test::ReadOne<BOX_HDLR>(Hex(bytes));
        ASSERT_NE(read, nullptr) << bytes;
        EXPECT_EQ(read->kind, kind) << bytes;
    }
    EXPECT_TRUE(test::ReadBoxes(Hex("00000021 68646C72 01000000 00000000 736F756E "
                                    "000000000000000000000000 00"))
                    .empty())
        << "version 1";
}

TEST(MovieBoxes, WriteTheirFixedForms) {
    BOX_DINF dinf;
    dinf.AddChild<BOX_UDTA>();  // not written: dinf always refers to this file
    BOX_FREE space;
    // Counts the bytes behind the header, not the whole box: 16 gives a box of 24, or 0x18.
    space.count = 16;
    BOX_UUID bare;
    bare.user_type = {0x6B, 0x68, 0x40, 0xF2, 0x5F, 0x24, 0x4F, 0xC5,
                      0xBA, 0x39, 0xA5, 0x1B, 0xCF, 0x03, 0x23, 0xF3};
    BOX_UUID loaded;
    loaded.user_type = bare.user_type;
    loaded.payload = {1, 2, 3};
    BOX_DATA title(0xA96E616D);  // "\xA9nam"
    // The bytes go out behind the 8-byte header just as given: 8 + 7 = 15.
    ASSERT_EQ(title.SetData(Hex("0003 0000 6E2F61")), S_OK);
    BOX_FTYP ftyp;
    ftyp.major_brand = FourCC("isom");
    ftyp.minor_version = 0x200;
    ftyp.compatible_brands = {FourCC("isom"), FourCC("iso2"), FourCC("mp41")};
    BOX_IODS iods;
    // ID 1 in 10 bits, two 0 flags and four 1 bits make 0000000001 00 1111, or 004F. With the five
    // profile bytes the contents are 7 bytes long; tag and length bring the box to 12 + 2 + 7 =
    // 21, or 0x15.
    iods.descriptor.ObjectDescriptorID = 1;
    iods.descriptor.ODProfileLevelIndication = 0xFF;
    iods.descriptor.sceneProfileLevelIndication = 0xFF;
    iods.descriptor.audioProfileLevelIndication = 0x29;
    iods.descriptor.visualProfileLevelIndication = 0x15;
    iods.descriptor.graphicsProfileLevelIndication = 0xFF;
    BOX_VMHD vmhd;
    BOX_SMHD smhd;
    BOX_NMHD nmhd;
    BOX_URL url;
    BOX_DREF dref;
    BOX_UDTA udta;
    BOX_FREE nothing;

    // The table points at the boxes above, so they have to live until the loop is done.
    const struct {
        BOX_BASE* box;
        const char* bytes;
    } cases[] = {
        {&vmhd, "00000014 766D6864 00000001 0000 000000000000"},
        {&smhd, "00000010 736D6864 00000000 0000 0000"},
        {&nmhd, "0000000C 6E6D6864 00000000"},
        {&url, "0000000C 75726C20 00000001"},
        {&dref, "0000001C 64726566 00000000 00000001 0000000C 75726C20 00000001"},
        {&dinf, "00000024 64696E66 0000001C 64726566 00000000 00000001 0000000C 75726C20 00000001"},
        {&udta, "00000008 75647461"},
        {&nothing, "00000008 66726565"},
        {&space, "00000018 66726565 00000000000000000000000000000000"},
        {&bare, "00000018 75756964 6B6840F25F244FC5BA39A51BCF0323F3"},
        {&loaded, "0000001B 75756964 6B6840F25F244FC5BA39A51BCF0323F3 010203"},
        {&title, "0000000F A96E616D 0003 0000 6E2F61"},
        {&ftyp, "0000001C 66747970 69736F6D 00000200 69736F6D 69736F32 6D703431"},
        // InitialObjectDescriptor (ISO/IEC 14496-1, 7.2.6.4) under MP4_IOD_Tag: ID 1 in 10 bits,
        // the two flags 0 and four reserved bits 1, then the five profiles.
        {&iods, "00000015 696F6473 00000000 10 07 004F FF FF 29 15 FF"},
    };
    for (const auto& [box, bytes] : cases) {
        EXPECT_EQ(test::Written(*box), Hex(bytes)) << bytes;
    }

    BOX_FREE large;
    large.count = 4096;
    // 8 + 4096 = 4104, or 0x1008: the size counts the header, and the filling must be zeros to the
    // last byte.
    const Bytes written = test::Written(large);
    ASSERT_EQ(written.size(), 4104u);
    EXPECT_EQ(test::Copy(ByteView(written).first(8)), Hex("00001008 66726565"));
    EXPECT_EQ(std::count(written.begin() + 8, written.end(), 0), 4096);

    // url knows its size without being written. For the five boxes below, 0 means that the size is
    // not known, not that they are empty: vmhd writes 20 bytes.
    EXPECT_EQ(url.GetSize(), 12u);
    for (const BOX_BASE* unknown :
         std::initializer_list<const BOX_BASE*>{&dinf, &dref, &vmhd, &smhd, &nmhd}) {
        EXPECT_EQ(unknown->GetSize(), 0u);
    }
}

TEST(BOX_IODS, WritesADescriptorOfAnyLengthWhole) {
    BOX_IODS iods;
    iods.descriptor.ObjectDescriptorID = 1;
    iods.descriptor.esDescr.resize(300);
    for (uint16_t id = 1; id <= 300; ++id) {
        // IDs start at 1 and the vector at 0. With 300 descriptors the last ID, 0x012C, also needs
        // both bytes of its field.
        iods.descriptor.esDescr[id - 1].ES_ID = id;
    }
    // Each ES_Descriptor is tag, length 3, ES_ID and a flags byte: 5 bytes. The contents are
    // 7 + 300 * 5 = 1507 bytes, whose expandable length takes two bytes: 0x8B 0x63.
    const Bytes written = test::Written(iods);
    // The expandable length carries 7 bits a byte, with the top bit set on all but the last: 1507
    // is 11 * 128 + 99, giving 0x80 + 11 = 8B and then 63. The box is 1522 bytes, or 0x5F2.
    ASSERT_EQ(written.size(), 12u + 1 + 2 + 1507);
    EXPECT_EQ(test::Copy(ByteView(written).first(17)),
              Hex("000005F2 696F6473 00000000 10 8B63 004F"));
    // The last two descriptors, IDs 299 and 300, show that the list was not cut short.
    EXPECT_EQ(test::Copy(ByteView(written).last(10)), Hex("03 03 012B 00 03 03 012C 00"));
}

TEST(BOX_UUID, ReadsItsUserTypeAndPayload) {
    const auto read =
        test::ReadOne<BOX_UUID>(Hex("0000001B 75756964 6B6840F25F244FC5BA39A51BCF0323F3 010203"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->user_type[0], 0x6B);
    EXPECT_EQ(read->user_type[15], 0xF3);
    // Whatever follows the 16-byte user type is payload: 27 - 8 - 16 = 3 bytes.
    EXPECT_EQ(read->payload, Hex("010203"));
    // 23 bytes leave 15 behind the header, one short of a user type, so the box is dropped.
    EXPECT_TRUE(test::ReadBoxes(Hex("00000017 75756964 6B6840F25F244FC5BA39A51BCF0323")).empty())
        << "shorter than its user type";
}

TEST(MovieBoxes, ReadTheBoxesOfSampleEntries) {
    const auto pasp = test::ReadOne<BOX_PASP>(Hex("00000010 70617370 00000040 00000021"));
    ASSERT_NE(pasp, nullptr);
    EXPECT_EQ(pasp->hSpacing, 64u);
    EXPECT_EQ(pasp->vSpacing, 33u);
    const auto tims = test::ReadOne<BOX_TIMS>(Hex("0000000C 74696D73 00015F90"));
    ASSERT_NE(tims, nullptr);
    EXPECT_EQ(tims->timescale, 90000u);
    const auto wave =
        test::ReadOne<BOX_WAVE>(Hex("00000018 77617665 00000010 70617370 0000000100000001"));
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(wave->children.size(), 1u);
    // Children read from bytes point back to the box that owns them.
    EXPECT_EQ(wave->children[0]->parent, wave.get());

    test::VectorIO io;
    BOX_MDAT mdat;
    EXPECT_EQ(mdat.Write(&io), E_NOTIMPL) << "the writer writes the media data itself";
    // pasp can be read but not written, and it must refuse before a header reaches the stream.
    EXPECT_EQ(pasp->Write(&io), E_NOTIMPL);
    EXPECT_TRUE(io.bytes.empty());
}

TEST(BOX_TRAK, InitBuildsTheWholeTrackTreeInWriteOrder) {
    BOX_TRAK trak;
    ASSERT_EQ(trak.Init(), S_OK);
    // Lists the codes of the direct children in the order they are held.
    const auto types = [](const BOX_BASE* box) {
        std::vector<uint32_t> found;
        for (const auto& child : box->children) {
            found.push_back(child->type);
        }
        return found;
    };
    using testing::ElementsAre;
    EXPECT_THAT(types(&trak), ElementsAre(FourCC("tkhd"), FourCC("mdia")));
    ASSERT_NE(trak.mdia, nullptr);
    // The cached pointers refer to the objects that `children` owns; they are no second copies.
    EXPECT_EQ(trak.tkhd, trak.children[0].get());
    EXPECT_EQ(trak.mdia, trak.children[1].get());
    EXPECT_THAT(types(trak.mdia), ElementsAre(FourCC("mdhd"), FourCC("hdlr"), FourCC("minf")));
    EXPECT_EQ(trak.mdia->mdhd, trak.mdia->children[0].get());
    EXPECT_EQ(trak.mdia->hdlr, trak.mdia->children[1].get());
    // An assertion, not an expectation, since the lines below go through this pointer.
    ASSERT_EQ(trak.mdia->minf, trak.mdia->children[2].get());
    EXPECT_THAT(types(trak.mdia->minf), ElementsAre(FourCC("dinf"), FourCC("stbl")));
    ASSERT_EQ(trak.mdia->minf->stbl, trak.mdia->minf->children[1].get());
    EXPECT_THAT(types(trak.mdia->minf->stbl),
                ElementsAre(FourCC("stsd"), FourCC("stts"), FourCC("ctts"), FourCC("stss"),
                            FourCC("stsc"), FourCC("stsz"), FourCC("stco")));
    // Init does not choose a media header, since that depends on the kind of track, and it adds no
    // edit list. The code that builds the track has to add them.
    EXPECT_EQ(trak.mdia->minf->vmhd, nullptr);
    EXPECT_EQ(trak.edts, nullptr);

    BOX_EDTS edts;
    ASSERT_EQ(edts.Init(), S_OK);
    EXPECT_THAT(types(&edts), ElementsAre(FourCC("elst")));
    EXPECT_EQ(edts.elst, edts.children[0].get());
}

TEST(BOX_TRAK, WritesOnlyItsCachedChildrenInTheStandardOrder) {
    BOX_TRAK trak;
    ASSERT_EQ(trak.Init(), S_OK);
    trak.AddChild<BOX_FREE>();  // not cached, so not written
    // AddChild makes the trak the owner but does not set `trak.uuid`; the same holds for the edts
    // below. Until the pointers are set by hand, neither box is written.
    auto* const uuid = trak.AddChild<BOX_UUID>();
    auto* const edts = trak.AddChild<BOX_EDTS>();
    ASSERT_EQ(edts->Init(), S_OK);

    // Takes `trak` by reference, so each call sees the pointers as they are then. If the bytes do
    // not parse, the list is empty and the comparison fails without touching a null pointer.
    const auto written_types = [&trak] {
        std::vector<uint32_t> types;
        if (const auto read = test::ReadOne<BOX_TRAK>(test::Written(trak))) {
            for (const auto& child : read->children) {
                types.push_back(child->type);
            }
        }
        return types;
    };
    using testing::ElementsAre;
    EXPECT_THAT(written_types(), ElementsAre(FourCC("tkhd"), FourCC("mdia")));
    trak.uuid = uuid;
    trak.edts = edts;
    EXPECT_THAT(written_types(),
                ElementsAre(FourCC("tkhd"), FourCC("edts"), FourCC("mdia"), FourCC("uuid")));

    BOX_TRAK empty;
    test::VectorIO io;
    // A trak without Init has null pointers for its headers. That must be found before the first
    // byte is written, so the stream stays empty.
    EXPECT_EQ(empty.Write(&io), E_POINTER) << "a track without its headers";
    EXPECT_TRUE(io.bytes.empty());
}

TEST(BOX_MOOV, ClearLeavesAnEmptyMovie) {
    BOX_MOOV moov;
    ASSERT_EQ(moov.Init(), S_OK);
    ASSERT_EQ(moov.AddTrak()->Init(), S_OK);
    // Cached by hand, so that the checks below can see Clear reset these pointers too; otherwise
    // they would point at destroyed boxes.
    moov.free = moov.AddChild<BOX_FREE>();
    moov.iods = moov.AddChild<BOX_IODS>();
    moov.Clear();
    EXPECT_TRUE(moov.children.empty());
    EXPECT_TRUE(moov.traks.empty());
    EXPECT_EQ(moov.mvhd, nullptr);
    EXPECT_EQ(moov.free, nullptr);
    EXPECT_EQ(moov.iods, nullptr);
    EXPECT_EQ(test::Written(moov), Hex("00000008 6D6F6F76"));
}

TEST(BOX_MOOV, AFailingChildStopsTheWriteBeforeTheSizeIsPatched) {
    BOX_MOOV moov;
    ASSERT_EQ(moov.Init(), S_OK);
    moov.AddChild<FailingBox>();
    auto* const later = moov.AddChild<BOX_UDTA>();
    test::VectorIO io;
    EXPECT_EQ(moov.Write(&io), E_ACCESSDENIED);
    // The moov header of 8 bytes and the mvhd of 108 are in the stream when the third box to be
    // written, the failing one, stops the write.
    ASSERT_EQ(io.bytes.size(), 8u + 108);
    // The size goes out as 0 first and is filled in once the children are written, since it is not
    // known before. After a failure the 0 remains.
    EXPECT_EQ(test::Copy(ByteView(io.bytes).first(8)), Hex("00000000 6D6F6F76"));
    // The box behind the failing one was not reached, so it still has no place in the file.
    EXPECT_EQ(later->offset, kNotPlaced);
}

TEST(BOX_MOOV, ReadsAMovieTreeAndCachesItsChildren) {
    BOX_MOOV moov;
    ASSERT_EQ(moov.Init(), S_OK);
    moov.mvhd->timescale = 1000;
    moov.mvhd->next_track_ID = 2;
    BOX_TRAK* const trak = moov.AddTrak();
    ASSERT_EQ(trak->Init(), S_OK);
    trak->tkhd->track_ID = 1;
    trak->tkhd->width = 320;
    // Has to be assigned, since a trak writes its edts from this pointer.
    trak->edts = trak->AddChild<BOX_EDTS>();
    ASSERT_EQ(trak->edts->Init(), S_OK);
    trak->edts->elst->entries = {{4000, 0}};
    trak->mdia->hdlr->kind = BOX_HDLR::kSound;
    // No pointer is assigned here, unlike for the edts of the trak: the smhd still gets written,
    // as the check on the parsed minf below shows.
    trak->mdia->minf->AddChild<BOX_SMHD>();
    moov.AddChild<BOX_UDTA>();

    // Behind the movie, a box that must not be taken into its copy.
    const Bytes file = test::Join({test::Written(moov), Hex("00000008 66726565")});
    const auto boxes = test::ReadBoxes(file);
    ASSERT_EQ(boxes.size(), 2u);
    const auto* const read = dynamic_cast<const BOX_MOOV*>(boxes[0].get());
    ASSERT_NE(read, nullptr);
    // mvhd, trak and udta. The udta has no pointer checked here, but it counts as a child.
    ASSERT_EQ(read->children.size(), 3u);
    ASSERT_EQ(read->mvhd, read->children[0].get());
    EXPECT_EQ(read->mvhd->timescale, 1000u);
    EXPECT_EQ(read->mvhd->parent, read);
    EXPECT_EQ(read->mvex, nullptr);
    ASSERT_EQ(read->traks.size(), 1u);
    const BOX_TRAK* const track = read->traks[0];
    EXPECT_EQ(track, read->children[1].get());
    ASSERT_NE(track->tkhd, nullptr);
    EXPECT_EQ(track->tkhd->track_ID, 1u);
    EXPECT_EQ(track->tkhd->read_width, 320u);
    ASSERT_NE(track->edts, nullptr);
    ASSERT_NE(track->edts->elst, nullptr);
    EXPECT_THAT(track->edts->elst->entries, testing::ElementsAre(BOX_ELST::Entry{4000, 0}));
    ASSERT_NE(track->mdia, nullptr);
    ASSERT_NE(track->mdia->mdhd, nullptr);
    EXPECT_EQ(track->mdia->mdhd->language, BOX_MDHD::kLanguageUnknown);
    ASSERT_NE(track->mdia->hdlr, nullptr);
    EXPECT_EQ(track->mdia->hdlr->kind, BOX_HDLR::kSound);
    const BOX_MINF* const minf = track->mdia->minf;
    ASSERT_NE(minf, nullptr);
    EXPECT_EQ(minf->parent, track->mdia);
    EXPECT_NE(minf->smhd, nullptr);
    EXPECT_EQ(minf->vmhd, nullptr);
    EXPECT_NE(minf->stbl, nullptr);
    // The free box is the last 8 bytes, so its offset is a position in the whole file and is not
    // shifted by the movie read before it.
    EXPECT_EQ(boxes[1]->offset, std::ssize(file) - 8);
}

TEST(MovieBoxes, HostileInputFailsQuietly) {
    // A chain of `depth` boxes of one type, each the only child of the one before.
    const auto nested = [](const char* code, int depth) {
        Bytes bytes;
        for (int level = depth; level > 0; --level) {
            // Each size covers the box and all inside it: a depth of 3 gives 24, 16 and 8.
            const auto size = ToBigEndian(static_cast<uint32_t>(8 * level));
            bytes.insert(bytes.end(), size.begin(), size.end());
            // Copies the four letters without the zero that ends the string.
            bytes.insert(bytes.end(), code, code + 4);
        }
        return bytes;
    };
    const auto depth_of = [](const BOX_BASE* box) {
        int depth = 0;
        // Walks down the first children in a loop, so that measuring a deep tree does not recurse
        // itself.
        for (; !box->children.empty(); box = box->children.front().get()) {
            ++depth;
        }
        return depth;
    };
    for (const char* code : {"udta", "moov", "trak"}) {
        // 5000 headers take just 40000 bytes, but reading them with one call per level could
        // exhaust the stack. The outer box must survive while the levels beyond a limit are
        // dropped.
        const auto boxes = test::ReadBoxes(nested(code, 5000));
        ASSERT_EQ(boxes.size(), 1u) << code;
        EXPECT_LE(depth_of(boxes[0].get()), 40) << code;
    }

    // The second row claims two edits of 20 bytes each and holds one. The counted lists must be
    // checked against the bytes left, and the other rows end before a field that their box needs.
    const char* const dropped[] = {
        "00000010 656C7374 00000000 FFFFFFFF",  // elst: more edits than bytes
        "00000024 656C7374 01000000 00000002 00000000000003E8 0000000000000000 00010000",
        "00000014 6D766864 00000000 00000000 00000000",  // mvhd cut short
        "00000020 746B6864 00000000 00000000 00000000 00000001 00000000 00000000",
        "00000010 6D646864 01000000 00000000",
        "0000000C 68646C72 00000000",  // hdlr without its type
        "0000000C 70617370 00000040",
        "00000008 74696D73",
    };
    for (const char* bytes : dropped) {
        // The next box must not be read as the missing fields.
        const auto boxes = test::ReadBoxes(test::Join({Hex(bytes), Hex("00000008 66726565")}));
        ASSERT_EQ(boxes.size(), 1u) << bytes;
        EXPECT_TRUE(boxes[0]->IsType(FourCC("free"))) << bytes;
    }

    // A child that claims more than its parent holds ends the parent's children there.
    const auto moov =
        test::ReadOne<BOX_MOOV>(Hex("00000018 6D6F6F76 00000008 75647461 00000100 74726B61"));
    ASSERT_NE(moov, nullptr);
    // The moov is 24 bytes: its header, the udta, and a header that claims 0x100 bytes where 8 are
    // left. The udta stays, the child that is too large is dropped, and the moov itself is still
    // returned.
    EXPECT_EQ(moov->children.size(), 1u);
}

}  // namespace
}  // namespace ZOLT_BOX
