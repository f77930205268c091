/*
 * Checks the scanners for ADTS, AC-3 and MPEG audio sync words in two ways: against a slow scanner
 * that applies a plain two-byte test, and on small buffers worked out by hand. FindAll drives a
 * parser through repeated FindNext calls and turns the pointers into offsets, so the results of
 * two parsers compare as lists. Much depends on how many bytes remain from a sync word to the end
 * of the buffer, since that decides whether it is reported.
 */
#include <gmock/gmock.h>

#include <functional>
#include <random>

#include "streamparser/aac/AACHdr.h"
#include "streamparser/ac3/AC3Hdr.h"
#include "streamparser/aes/AESHdr.h"
#include "support/TestBytes.h"

namespace {

using test::Hex;
using testing::ElementsAre;
using testing::IsEmpty;

// The parser keeps its own position, so repeated FindNext calls walk through the buffer until one
// returns null.
std::vector<ptrdiff_t> FindAll(VQS::BaseParser& parser, ByteView buffer) {
    std::vector<ptrdiff_t> places;
    parser.SetBuffer(buffer);
    while (const uint8_t* const found = parser.FindNext()) {
        places.push_back(found - buffer.data());
    }
    return places;
}

template <class Parser>
std::vector<ptrdiff_t> FindAll(ByteView buffer, bool end_of_stream = false) {
    Parser parser;
    // Set before the search starts, because it lowers the number of bytes that must remain from a
    // sync word on.
    parser.SetEndOfStream(end_of_stream);
    return FindAll(parser, buffer);
}

// Tests every byte in turn with the sync test of the standards.
class SlowParser : public VQS::BaseParserSimple {
public:
    SlowParser(size_t prefix_length, size_t minimum, std::function<bool(const uint8_t*)> is_sync)
        : BaseParserSimple(prefix_length, minimum), is_sync_(std::move(is_sync)) {}

    bool IsStartCode(const uint8_t* p) override { return is_sync_(p); }

private:
    std::function<bool(const uint8_t*)> is_sync_;
};

bool IsAdtsSync(const uint8_t* p) {
    return p[0] == 0xFF && p[1] >= 0xF0;
}
bool IsAC3Sync(const uint8_t* p) {
    return (p[0] == 0x0B && p[1] == 0x77) || (p[0] == 0x77 && p[1] == 0x0B);
}
bool IsMpegAudioSync(const uint8_t* p) {
    return p[0] == 0xFF && p[1] >= 0xE0;
}

TEST(SyncWordScanner, FastSearchFindsThePlacesOfTheSlowOne) {
    std::mt19937 random(7);
    // 0xFF stands twice to make sync words frequent. 0xE3 and 0xEF complete an MPEG audio sync but
    // not an ADTS one, which needs 0xF0 or more.
    constexpr uint8_t kAlphabet[] = {0xFF, 0xFF, 0xF1, 0xE3, 0xEF, 0x0B, 0x77, 0x00};
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 119, so empty buffers and ones below the minimum occur too. The
        // fixed seed repeats the same buffers in each run.
        Bytes buffer(random() % 120);
        for (uint8_t& byte : buffer) {
            byte = kAlphabet[random() % std::size(kAlphabet)];
        }
        for (const bool end : {false, true}) {
            // At the end of a stream, sync words count down to the scanner's least minimum.
            const auto minimum = [end](size_t codec) {
                return end ? VQS::BaseParserSimple::kLeastMinimum : codec;
            };
            SlowParser adts(4, minimum(10), IsAdtsSync);
            SlowParser ac3(4, minimum(10), IsAC3Sync);
            SlowParser mpeg(2, minimum(6), IsMpegAudioSync);
            ASSERT_EQ(FindAll<VQS_AAC::AACParser>(buffer, end), FindAll(adts, buffer));
            ASSERT_EQ(FindAll<VQS_AC3::AC3Parser>(buffer, end), FindAll(ac3, buffer));
            ASSERT_EQ(FindAll<VQS_AES::AESParser>(buffer, end), FindAll(mpeg, buffer));
        }
    }
}

TEST(SyncWordScanner, ReportsASyncWordWhileMoreThanTheMinimumRemains) {
    const Bytes adts = Hex("00 FF F1 50 80 20 1F FC 00 00 00");  // 10 bytes from the sync
    // Exactly the minimum of 10 bytes is not enough. The byte joined on below makes 11, and the
    // word at offset 1 is reported.
    EXPECT_THAT(FindAll<VQS_AAC::AACParser>(adts), IsEmpty());
    EXPECT_THAT(FindAll<VQS_AAC::AACParser>(test::Join({adts, Hex("00")})), ElementsAre(1));
    EXPECT_THAT(FindAll<VQS_AES::AESParser>(Hex("FF FB 90 64 00 00")), IsEmpty());
    EXPECT_THAT(FindAll<VQS_AES::AESParser>(Hex("FF FB 90 64 00 00 00")), ElementsAre(0));

    // At the end of a stream, down to four bytes.
    EXPECT_THAT(FindAll<VQS_AAC::AACParser>(Hex("FF F1 50 80"), true), ElementsAre(0));
    EXPECT_THAT(FindAll<VQS_AAC::AACParser>(Hex("FF F1 50"), true), IsEmpty());
}

TEST(SyncWordScanner, MovesTheOffsetByThePrefixAndSkipsFromTheSyncWord) {
    Bytes buffer(40, 0);
    std::ranges::copy(Hex("FF FB"), buffer.begin() + 5);
    std::ranges::copy(Hex("FF FB"), buffer.begin() + 25);
    VQS_AES::AESParser parser;
    parser.SetBuffer(buffer);
    EXPECT_EQ(parser.FindNext(), buffer.data() + 5);
    EXPECT_EQ(parser.GetOffset(), 7u);
    // Skip counts from the sync word at 5, not from the offset 7 behind its two-byte prefix: 5 +
    // 20 = 25.
    parser.Skip(20);
    EXPECT_EQ(parser.GetOffset(), 25u);
    EXPECT_EQ(parser.FindNext(), buffer.data() + 25);
}

TEST(SyncWordScanner, AC3ScannerNotesTheByteOrder) {
    VQS_AC3::AC3Parser parser;
    // The second word starts at 2 + 12 = 14 and has 14 bytes from there to the end, more than the
    // scanner's minimum of 10.
    const Bytes buffer = test::Join({Hex("77 0B"), Bytes(12), Hex("0B 77"), Bytes(12)});
    parser.SetBuffer(buffer);
    EXPECT_EQ(parser.FindNext(), buffer.data());
    EXPECT_EQ(parser.header.normalByteOrder, 0);
    EXPECT_EQ(parser.FindNext(), buffer.data() + 14);
    EXPECT_EQ(parser.header.normalByteOrder, 1);
}

}  // namespace
