/*
 * Checks the search for start codes, mainly by comparing the H.264 parser with a plain
 * byte-by-byte one on thousands of random buffers. FindAll runs either parser over a buffer and
 * gives the offsets it found, so the two lists can be compared directly. Separate tests cover
 * copying of a stream's descriptor and the taking apart of links between related objects.
 */
#include <gmock/gmock.h>

#include <random>

#include "streamparser/BaseStream.h"
#include "streamparser/h264/H264Parser.h"
#include "support/TestBytes.h"

namespace VQS {
namespace {

using test::Hex;
using testing::ElementsAre;
using testing::IsEmpty;
using VQS_H264::H264Parser;

// Takes a temporary parser, since a search uses up its position. The places are offsets from the
// start of the buffer.
std::vector<ptrdiff_t> FindAll(BaseParser&& parser, ByteView buffer) {
    std::vector<ptrdiff_t> places;
    parser.SetBuffer(buffer);
    while (const uint8_t* const found = parser.FindNext()) {
        places.push_back(found - buffer.data());
    }
    return places;
}

// Tests every byte in turn, as the definition of a start code reads.
class SlowAnnexBParser : public BaseParserSimple {
public:
    explicit SlowAnnexBParser(size_t minimum) : BaseParserSimple(4, minimum) {}

    bool IsStartCode(const uint8_t* p) override {
        // p[3] matters only after three zeros. The longer form is reported at its first zero, so
        // 00 00 00 00 01 is found at offset 1.
        return p[0] == 0 && p[1] == 0 && (p[2] == 1 || (p[2] == 0 && p[3] == 1));
    }
};

TEST(Scanner, ReportsAStartCodeOnlyWhileMoreThanItsMinimumRemains) {
    EXPECT_THAT(FindAll(H264Parser(4), Hex("00 00 01 67")), IsEmpty());
    EXPECT_THAT(FindAll(H264Parser(4), Hex("00 00 01 67 42")), ElementsAre(0));
    EXPECT_THAT(FindAll(H264Parser(4), Hex("00 00 00 00 01 09 F0")), ElementsAre(1));

    const Bytes buffer = Hex("00 00 00 01 65 88 AA BB CC DD");
    H264Parser parser(4);
    parser.SetBuffer(buffer);
    EXPECT_EQ(parser.FindNext(), buffer.data());
    EXPECT_EQ(parser.FindNext(), nullptr);
    // A failed search stops the minimum of 4 bytes before the end: 10 - 4 = 6.
    EXPECT_EQ(parser.GetOffset(), 6u);
}

TEST(Scanner, FastSearchFindsThePlacesOfTheSlowOne) {
    // The fixed seed gives the same buffers in each run, so a failing round can be repeated.
    std::mt19937 random(1);
    for (int round = 0; round < 3000; ++round) {
        Bytes buffer(random() % 150);
        for (uint8_t& byte : buffer) {
            // Half of the picks are zero and a third are one, so start codes and near misses are
            // frequent.
            byte = "\0\0\0\1\1\2"[random() % 6];
        }
        const size_t minimum = 3 + random() % 4;
        ASSERT_EQ(FindAll(H264Parser(minimum), buffer), FindAll(SlowAnnexBParser(minimum), buffer));
    }
}

// Compressed data: zeros are rare, so the search passes over whole blocks between start codes,
// which may lie anywhere against those blocks, straddle two of them or end the buffer.
TEST(Scanner, FastSearchFindsStartCodesBetweenLongStretchesWithoutZeros) {
    std::mt19937 random(2);
    for (int round = 0; round < 3000; ++round) {
        Bytes buffer(random() % 200);
        for (uint8_t& byte : buffer) {
            byte = random() % 24 == 0 ? 0 : static_cast<uint8_t>(1 + random() % 255);
        }
        for (int codes = random() % 4; codes > 0 && buffer.size() >= 4; --codes) {
            const Bytes code = random() % 2 == 0 ? Hex("00 00 01") : Hex("00 00 00 01");
            // The last possible place lets the code end exactly with the buffer. Codes may
            // overwrite one another, so the slow parser, not a list of places, says what is right.
            std::ranges::copy(code, buffer.begin() + random() % (buffer.size() - code.size() + 1));
        }
        const size_t minimum = 3 + random() % 4;
        ASSERT_EQ(FindAll(H264Parser(minimum), buffer), FindAll(SlowAnnexBParser(minimum), buffer));
    }
}

TEST(Scanner, SkipCountsFromTheStartCodeAndStaysInTheBuffer) {
    Bytes buffer(50, 0xFF);
    std::ranges::copy(Hex("00 00 01"), buffer.begin() + 10);
    // From the start code at 10, a skip of 20 ends at 30. A skip of 100 stops at 46, the buffer's
    // 50 bytes less the minimum of 4.
    for (const auto& [count, offset] : {std::pair{20u, 30u}, std::pair{100u, 46u}}) {
        H264Parser parser(4);
        parser.SetBuffer(buffer);
        parser.FindNext();
        EXPECT_EQ(parser.GetUnitTailSize(), 40u);
        parser.Skip(count);
        EXPECT_EQ(parser.GetOffset(), offset);
    }
}

TEST(BaseStream, KeepsItsOwnCopyOfADescriptor) {
    struct ValidDescriptor : BaseStreamDescriptor {
        ValidDescriptor() { valid_ = true; }
    } original;
    original.SetBlob(Hex("01 02"));
    const BaseStream stream({}, &original);
    // Clearing the original shows whether the stream shares its bytes. Clear leaves the valid flag
    // set, which the assignment below then copies along with the empty blob.
    original.Clear();

    BaseStreamDescriptor& copy = *stream.GetDescriptor();
    EXPECT_EQ(test::Copy(copy.GetBlob()), Hex("01 02"));
    copy = original;
    EXPECT_TRUE(copy.IsValid());
    EXPECT_THAT(copy.GetBlob(), IsEmpty());
}

TEST(BaseRelation, DisconnectAllTearsDownARingAndTheLinksIntoIt) {
    BaseRelation outside, first, second;
    outside.AddPeer(&second);
    first.AddPeer(&second);
    // Adding the same peer twice leaves one link.
    first.AddPeer(&second);
    second.AddPeer(&first);
    EXPECT_THAT(first.GetPeers(), ElementsAre(&second));

    // `outside` points to `second` and has no link to `first`, yet its link has to go as well, so
    // the teardown must reach peers of peers and those that point to them.
    first.DisconnectAll();
    for (const BaseRelation* relation : {&outside, &first, &second}) {
        EXPECT_THAT(relation->GetPeers(), IsEmpty());
    }
}

}  // namespace
}  // namespace VQS
