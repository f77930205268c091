/*
 * Checks how AC3Hdr reads AC-3 and E-AC-3 frame headers, in normal and swapped byte order, and
 * what it derives from them: frame size, bit rate, channels and duration in units of 100 ns.
 * AC3Frame and EAC3Frame write the header bits and pad them with zeros to 16 bytes. Parsed reads
 * them back, and the tests compare the result with table values or worked sums. Rejected input
 * goes through one reused AC3Hdr, which has to recover on the next good frame.
 */
#include <gmock/gmock.h>

#include "streamparser/ac3/AC3Hdr.h"
#include "support/TestBytes.h"

namespace VQS_AC3 {
namespace {

using test::Bits;
using test::Hex;

// syncinfo and bsi of an AC-3 frame (ETSI TS 102 366 4.3), padded to 16 bytes.
Bytes AC3Frame(uint32_t fscod, uint32_t frmsizecod, uint32_t acmod = 2, uint32_t lfeon = 0) {
    Bits bits;
    bits.U(16, 0x0B77).U(16, 0x1234).U(2, fscod).U(6, frmsizecod).U(5, 8).U(3, 0).U(3, acmod);
    // Present only when there are three front channels, that is for acmod 3, 5 and 7. These
    // optional fields sit before lfeon, so one too many or too few shifts everything after them.
    if ((acmod & 1) != 0 && acmod != 1) {
        bits.U(2, 1);  // cmixlev
    }
    // Modes 4 to 7 have surround channels. Mode 7 thus carries both mix levels, 4 bits in all,
    // while modes 0 and 1 carry none of the three optional fields.
    if ((acmod & 4) != 0) {
        bits.U(2, 2);  // surmixlev
    }
    if (acmod == 2) {
        bits.U(2, 0);  // dsurmod
    }
    bits.U(1, lfeon).U(5, 27).U(1, 0).U(1, 0);
    Bytes bytes = bits.ToBytes();
    // Zero padding gives the parser enough bytes to read the whole bsi; the frame sizes in these
    // headers are far larger than the 16 bytes supplied.
    bytes.resize(16);
    return bytes;
}

// syncinfo and the start of bsi of an E-AC-3 frame (Annex E.1.2).
Bytes EAC3Frame(uint32_t frmsiz, uint32_t fscod, uint32_t fscod2_or_numblkscod, uint32_t acmod,
                uint32_t lfeon) {
    // The fields before the 5-bit value 16 take 40 bits, just as in AC3Frame, so bsid starts at
    // byte 5 in both formats and can tell them apart before the rest is interpreted.
    Bytes bytes = Bits()
                      .U(16, 0x0B77)
                      .U(2, 0)
                      .U(3, 0)
                      .U(11, frmsiz)
                      .U(2, fscod)
                      .U(2, fscod2_or_numblkscod)
                      .U(3, acmod)
                      .U(1, lfeon)
                      .U(5, 16)
                      .ToBytes();
    bytes.resize(16);
    return bytes;
}

Bytes Swapped(Bytes bytes) {
    // Works on its own copy of the bytes. The bound i + 1 leaves the last byte of an odd length in
    // place and also copes with empty input.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::swap(bytes[i], bytes[i + 1]);
    }
    return bytes;
}

AC3Hdr Parsed(ByteView bytes) {
    AC3Hdr header;
    EXPECT_TRUE(header.Parse(bytes));
    return header;
}

TEST(AC3Hdr, ParsesTheSyncInformationOfAnAC3Frame) {
    // 0x1C is 00 011100, so fscod is 0 and frmsizecod 28; 0x40 gives bsid 8. Code 28 means 768
    // words of 2 bytes, hence 1536, and 1536 samples at 48000 Hz last 32 ms, or 320000 units.
    const AC3Hdr header = Parsed(test::Join({Hex("0B 77 12 34 1C 40"), Bytes(10)}));
    EXPECT_EQ(header.isEAC3, 0);
    EXPECT_EQ(header.crc1, 0x1234);
    EXPECT_EQ(header.fscod, 0);
    EXPECT_EQ(header.frmsizecod, 28);
    EXPECT_EQ(header.bsid, 8);
    EXPECT_EQ(header.sampleRate, 48000);
    EXPECT_EQ(header.bitRate, 384000u);
    EXPECT_EQ(header.frameSize, 1536);
    EXPECT_EQ(header.frameDuration, 320000);
}

TEST(AC3Hdr, TakesFrameSizesFromTheTable) {
    struct Row {
        uint32_t frmsizecod;
        uint32_t kbps;
        uint16_t words[3];  // at 48, 44.1 and 32 kHz
    };
    // Two neighbouring codes share a bit rate and differ only at 44.1 kHz: codes 0 and 1 are both
    // 32 kbps, with 69 and 70 words. At that rate the exact size is not a whole number of words.
    // Code 37 is the highest that is accepted.
    for (const Row& row : {Row{0, 32, {64, 69, 96}}, Row{1, 32, {64, 70, 96}},
                           Row{8, 64, {128, 139, 192}}, Row{19, 160, {320, 349, 480}},
                           Row{28, 384, {768, 835, 1152}}, Row{37, 640, {1280, 1394, 1920}}}) {
        for (uint32_t fscod = 0; fscod < 3; ++fscod) {
            const AC3Hdr header = Parsed(AC3Frame(fscod, row.frmsizecod));
            EXPECT_EQ(header.frameSize, 2 * row.words[fscod]) << row.frmsizecod << " " << fscod;
            EXPECT_EQ(header.bitRate, row.kbps * 1000);
        }
    }
    EXPECT_EQ(Parsed(AC3Frame(1, 0)).frameDuration, 348299);
    EXPECT_EQ(Parsed(AC3Frame(2, 0)).frameDuration, 480000);
}

TEST(AC3Hdr, CountsTheChannelsOfEachCodingMode) {
    constexpr uint8_t kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    for (uint32_t acmod = 0; acmod < 8; ++acmod) {
        for (uint32_t lfeon = 0; lfeon < 2; ++lfeon) {
            const AC3Hdr header = Parsed(AC3Frame(0, 28, acmod, lfeon));
            EXPECT_EQ(header.acmod, acmod);
            // dialnorm follows the optional fields and lfeon, so reading 27 here proves that the
            // parser skipped the right number of bits for this acmod.
            EXPECT_EQ(header.dialnorm, 27) << "the optional fields before it were read";
            EXPECT_EQ(header.channels, kChannels[acmod] + lfeon);
        }
    }
}

TEST(AC3Hdr, ReadsAFrameWithSwappedBytesAsTheFrameItself) {
    const Bytes frame = AC3Frame(1, 1, 7, 1);
    const AC3Hdr normal = Parsed(frame);
    const AC3Hdr swapped = Parsed(Swapped(frame));
    EXPECT_EQ(swapped.normalByteOrder, 0);
    // Code 1 at 44.1 kHz is 70 words, so 140 bytes. Mode 7 with LFE is used because it has both
    // mix levels, which makes the swapped read cover more fields.
    EXPECT_EQ(swapped.frameSize, 140);
    EXPECT_EQ(swapped.sampleRate, 44100);
    for (const AC3Hdr* header : {&normal, &swapped}) {
        EXPECT_EQ(header->crc1, 0x1234);
        EXPECT_EQ(header->bsid, 8);
        EXPECT_EQ(header->acmod, 7);
        EXPECT_EQ(header->surmixlev, 2);
        EXPECT_EQ(header->channels, 6);
    }
}

TEST(AC3Hdr, ParsesEnhancedAC3Frames) {
    // fscod 3: the reduced rate of fscod2, six blocks.
    const AC3Hdr reduced = Parsed(EAC3Frame(255, 3, 1, 2, 0));
    EXPECT_EQ(reduced.isEAC3, 1);
    EXPECT_EQ(reduced.bsid, 16);
    // frmsiz holds the number of 16-bit words less one: (255 + 1) * 2 = 512. The rate is half of
    // 44100, as fscod2 is 1.
    EXPECT_EQ(reduced.frameSize, 512);
    EXPECT_EQ(reduced.sampleRate, 22050);
    EXPECT_EQ(reduced.frameDuration, 696598);             // 1536 samples
    EXPECT_EQ(reduced.bitRate, 22050u * 512 * 8 / 1536);  // 58800
    EXPECT_EQ(reduced.channels, 2);

    // numblkscod 0: one block at 48 kHz; acmod 7 with LFE.
    const AC3Hdr single = Parsed(EAC3Frame(99, 0, 0, 7, 1));
    EXPECT_EQ(single.frameSize, 200);
    // One block is 256 samples, which at 48000 Hz last 53333 units. The bit rate follows from the
    // same block: 200 * 8 * 48000 / 256 = 300000.
    EXPECT_EQ(single.frameDuration, 53333);
    EXPECT_EQ(single.bitRate, 300000u);
    EXPECT_EQ(single.channels, 6);
}

TEST(AC3Hdr, RejectsReservedCodesAndShortData) {
    AC3Hdr header;
    EXPECT_FALSE(header.Parse(AC3Frame(3, 0)));
    // One past the last valid size code, 37.
    EXPECT_FALSE(header.Parse(AC3Frame(0, 38)));
    EXPECT_FALSE(header.Parse(EAC3Frame(2, 0, 3, 2, 0)));  // 6 bytes
    EXPECT_FALSE(header.Parse(EAC3Frame(255, 3, 3, 2, 0)));
    Bytes bsid17 = AC3Frame(0, 28);
    // Overwrites byte 5, where bsid fills the upper five bits, with a value one above the 16 used
    // for E-AC-3.
    bsid17[5] = 17 << 3;
    EXPECT_FALSE(header.Parse(bsid17));
    EXPECT_FALSE(header.Parse(Hex("0B 78 12 34 1C 40 00 00 00 00 00 00")));
    // The same six bytes pass below once six zero bytes follow, so it is the length alone that
    // fails here.
    EXPECT_FALSE(header.Parse(Hex("0B 77 12 34 1C 40")));  // ends within the bsi
    EXPECT_FALSE(header.IsValid());
    EXPECT_TRUE(header.Parse(Hex("0B 77 12 34 1C 40 00 00 00 00 00 00")));
}

}  // namespace
}  // namespace VQS_AC3
