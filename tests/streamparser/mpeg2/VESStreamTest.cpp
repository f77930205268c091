/*
 * Tests the path from raw bytes to stream state. VESParser finds start codes in a buffer,
 * VESParserConsumer turns one unit into an event that refers to its own record of that kind, and
 * VESStream takes its state from the event. The consumer tries the kinds in a fixed order and
 * reuses its records, so a later call can change what an earlier one left. The last tests cut
 * units at every length and run the detector over a long block that holds no usable picture.
 */
#include <gmock/gmock.h>

#include "streamparser/mpeg2/VESParser.h"
#include "streamparser/mpeg2/VESParserConsumer.h"
#include "streamparser/mpeg2/VESStream.h"
#include "streamparser/mpeg2/VESStreamDetector.h"
#include "streamparser/mpeg2/VESTestUnits.h"

namespace VQS_VES {
namespace {

using test::Hex;

TEST(VESStream, EachKindOfUnitSetsItsState) {
    struct Case {
        Bytes unit;
        E_VESStreamState state;
    };
    const Case cases[] = {
        {units::SeqHdr(1, 3), kStateSeqHdr},
        {units::SeqExt(0x48), kStateSeqExt},
        {units::Gop(0, 0, 1, 0), kStateGop},
        {units::PictureHdr(0, kPictureI), kStatePictureHdr},
        {units::PictureCodingExt(15), kStatePictureCodingExt},
        {units::Unit(0xB5, test::Bits().U(4, 2).U(3, 5).U(1, 0).U(14, 720).U(1, 1).U(14, 576)),
         kStateSeqDisplayExt},
        {Hex("00 00 01 B2 41 42"), kStateUserData},
        {Hex("00 00 01 01 12 34"), kStateSlice},
    };
    VESParserConsumer consumer;
    VESStream stream;
    // Running byte offset of the unit in an imagined stream. The consumer does not work it out but
    // hands it back in the event.
    uint64_t position = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        VQS::BaseEvent* const event = consumer.Consume(position, c.unit);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->GetPosition(), position);
        EXPECT_EQ(event->GetSize(), c.unit.size());
        uint32_t out = 0;
        EXPECT_TRUE(stream.OnEvent(*event, &out));
        EXPECT_EQ(out, 1u);
        EXPECT_EQ(stream.GetState(), c.state);
        // The stream keeps the address of the event it was given, so the event has to outlive this
        // use of the stream.
        EXPECT_EQ(stream.GetEvent(), event);
        position += c.unit.size();
    }
}

TEST(VESParserConsumer, RefusesUnitsOfNoKnownKindOrThatFailStrictChecks) {
    VESParserConsumer consumer;
    EXPECT_EQ(consumer.Consume(0, units::SeqHdr(1, 3, 0)), nullptr);  // marker_bit 0
    EXPECT_EQ(consumer.Consume(0, units::SeqHdr(0, 3)), nullptr);     // aspect code 0
    EXPECT_EQ(consumer.Consume(0, Hex("00 00 01 B7")), nullptr);      // sequence_end_code
    EXPECT_EQ(consumer.Consume(0, Hex("00 00 01 BA 44 00")), nullptr);
    // The upper four bits after B5 name the extension. Here they are 5, while the extensions
    // accepted in the table above use 1, 2 and 8.
    EXPECT_EQ(consumer.Consume(0, Hex("00 00 01 B5 5F 00 00")), nullptr);
    EXPECT_EQ(consumer.Consume(0, Hex("00 00")), nullptr);
}

// The sequence header is tried before the sequence extension. A header is accepted at the first
// try and leaves the extension record untouched, whereas an extension first fails as a header, and
// that attempt clears the header record.
TEST(VESParserConsumer, AUnitInvalidatesTheRecordsOfTheKindsTriedBeforeIt) {
    VESParserConsumer consumer;
    ASSERT_NE(consumer.Consume(0, units::SeqHdr(1, 3)), nullptr);
    ASSERT_NE(consumer.Consume(0, units::SeqExt(0x48)), nullptr);
    EXPECT_TRUE(consumer.GetSeqExt().IsValid());
    ASSERT_NE(consumer.Consume(0, units::SeqHdr(1, 3)), nullptr);
    EXPECT_TRUE(consumer.GetSeqHdr().IsValid());
    EXPECT_TRUE(consumer.GetSeqExt().IsValid());  // tried after the sequence header
    ASSERT_NE(consumer.Consume(0, units::SeqExt(0x48)), nullptr);
    EXPECT_FALSE(consumer.GetSeqHdr().IsValid());
}

TEST(VESStream, AnEventOfAnotherTypeLeavesTheStateAlone) {
    VESParserConsumer consumer;
    VESStream stream;
    uint32_t out = 0;
    ASSERT_TRUE(stream.OnEvent(*consumer.Consume(0, units::Gop(0, 0, 0, 0)), &out));
    const VQS::BaseEventParser<int> foreign;
    // A value that OnEvent does not write itself, so that an untouched output can be told from one
    // set to 0 or 1.
    out = 7;
    EXPECT_FALSE(stream.OnEvent(foreign, &out));
    EXPECT_EQ(out, 7u);
    EXPECT_EQ(stream.GetState(), kStateGop);
}

TEST(VESParser, ReportsAStartCodeOnlyWhileMoreThanTheMinimumRemains) {
    // A sequence header start code, then a picture start code with `tail` bytes from its first.
    for (const size_t tail : {10u, 11u}) {
        SCOPED_TRACE(tail);
        Bytes stream = test::Join({units::SeqHdr(1, 3), Hex("00 00 01 00")});
        // The four bytes of the picture start code are already there, so adding tail - 4 leaves
        // exactly `tail` bytes from its first. The 0xFF filling cannot form another start code.
        stream.resize(stream.size() + tail - 4, 0xFF);
        VESParser parser(10);
        parser.SetBuffer(stream);
        EXPECT_EQ(parser.FindNext(), stream.data());
        const uint8_t* const second = parser.FindNext();
        // The comparison is strict: with a minimum of 10, ten remaining bytes are too few and
        // eleven are enough.
        EXPECT_EQ(second != nullptr, tail > 10);
    }
}

TEST(VESParser, FindsWithAWindowOfFourBytesAndTellsWhetherTheTailMayHoldAStartCode) {
    // A start code with five bytes from its first: more than four, but not more than ten.
    const Bytes stream = Hex("00 00 01 B3 11 22 33 44 00 00 01 00 12");
    VESParser parser(10);
    parser.SetBuffer(stream);
    bool clean = true;
    EXPECT_EQ(parser.FindNextWithTail(&clean), stream.data());
    // The offset moves one byte past the start of the code found, so the next search cannot report
    // the same code again.
    EXPECT_EQ(parser.GetOffset(), 1u);
    EXPECT_EQ(parser.FindNextWithTail(&clean), stream.data() + 8);
    EXPECT_EQ(parser.FindNextWithTail(&clean), nullptr);
    // After a failed search the offset rests four bytes before the end, here at 13 - 4 = 9. Those
    // bytes have not been ruled out as the beginning of a code that the next block completes.
    EXPECT_EQ(parser.GetOffset(), stream.size() - 4);
    // The parser's own minimum holds again for FindNext.
    parser.SetBuffer(stream);
    EXPECT_EQ(parser.FindNext(), stream.data());
    // From the second code just 5 of the 13 bytes remain, which is below the minimum of 10 given
    // to the constructor.
    EXPECT_EQ(parser.FindNext(), nullptr);

    // The flag is false when the block ends in 00, 00 00 or 00 00 01, since the next block could
    // complete a start code. With 00 01 FF the zero follows 66 and the FF ends any match, so
    // nothing is pending.
    const struct {
        const char* tail;
        bool clean;
    } cases[] = {
        {"33 44 55", true},  {"00 01 FF", true},  {"44 55 00", false},
        {"44 00 00", false}, {"00 00 01", false}, {"00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        const Bytes block = test::Join({Hex("11 22 33 44 55 66"), Hex(c.tail)});
        parser.SetBuffer(block);
        // Starts as the opposite of the expected value, so the check fails if the call leaves the
        // flag unwritten.
        clean = !c.clean;
        EXPECT_EQ(parser.FindNextWithTail(&clean), nullptr);
        EXPECT_EQ(clean, c.clean);
        EXPECT_EQ(parser.GetOffset(), block.size() - 4);
    }
}

// Each unit, and the block of all of them, cut at every length and held in an array of exactly
// that size: the address sanitizer stops any read past the end.
TEST(VESParserConsumer, AUnitCutAnywhereIsReadWithinItsBytes) {
    Bytes with_matrix = test::Join({units::SeqHdr(1, 3), Bytes(64, 0xFF)});
    // Byte 11 ends in the two matrix flags. With the first set, the 64 matrix bytes begin at the
    // last bit of byte 11, and the final bit of the 0xFF filling then reads as the flag of a
    // second matrix, for which no bytes follow.
    with_matrix[11] |= 0x02;  // load_intra_quantiser_matrix
    std::vector<Bytes> cases = {units::SeqHdr(3, 3),
                                with_matrix,
                                units::SeqExt(0x48),
                                units::Gop(1, 2, 3, 4),
                                units::PictureHdr(5, 3),
                                units::PictureCodingExt(3, 1, 1),
                                Hex("00 00 01 B5 2F FF FF FF FF FF FF FF")};
    cases.push_back(test::Join({cases[0], cases[2], cases[3], cases[4], cases[5], cases[6]}));
    VESParserConsumer consumer;
    VESStreamDetector detector;
    for (const Bytes& unit : cases) {
        for (size_t length = 0; length <= unit.size(); ++length) {
            const Bytes cut(unit.begin(), unit.begin() + static_cast<ptrdiff_t>(length));
            // The results are ignored because some cuts are valid units and others are not; what
            // matters is which bytes get read.
            consumer.Consume(0, cut);
            detector.Detect(cut, true);
        }
    }
}

// Empty start codes and sequence headers without pictures, over and over: the detector moves on
// by a unit at every step and gives up at the end.
TEST(VESStreamDetector, ABlockOfHeadersWithoutAPictureIsRefused) {
    Bytes block;
    for (int i = 0; i < 20000; ++i) {
        // A bare prefix takes the 00 of the following unit as its start code byte, which is that
        // of a picture. The three type bits after it are 0, which is no picture type, so no
        // picture is found there.
        const Bytes unit = i % 3 == 0 ? units::SeqHdr(3, 3) : Hex("00 00 01");
        block.insert(block.end(), unit.begin(), unit.end());
    }
    VESStreamDetector detector;
    EXPECT_FALSE(detector.Detect(block, true));
    EXPECT_TRUE(detector.seq_hdr.IsValid());
}

}  // namespace
}  // namespace VQS_VES
