/*
 * Writes and reads the sample description table, its sample entries and the codec configuration
 * boxes inside them. A read first checks the common start of an entry together with the fixed
 * fields of its kind, then takes the fields and, where the maker table says so, the child boxes.
 * Throughout, *body_bytes is lowered by what was consumed before the children are read, since it
 * tells ReadChildren how much is left. Configuration records are serialised in memory before their
 * box header is written, so a record that cannot be represented leaves nothing in the stream.
 */
#include "MP4BOX/SampleEntryBoxes.h"

#include <algorithm>
#include <array>
#include <bit>

#include "MP4BOX/BoxFields.h"
#include "MP4BOX/BoxMakers.h"
#include "streamparser/BitstreamReader.h"
#include "streamparser/BitstreamWriter.h"

#include "logging/Failure.h"

namespace ZOLT_BOX {
namespace {

// Shared by the maker table and the lookups in BOX_SampleEntryAudio::ReadBody, so both use the
// same code.
constexpr uint32_t kEsdsCode = FourCC("esds");
constexpr uint32_t kWaveCode = FourCC("wave");
// 'ms' and a WAVE format tag, here 0x0011.
constexpr uint32_t kWaveFormat0011Code = FourCC("ms\0\x11");

// The size and type fields, and so the least that any child box can take.
constexpr int64_t kBoxHeaderBytes = 8;
constexpr int64_t kVersionAndFlagsBytes = 4;
// Version and flags, entry_count.
constexpr int64_t kStsdFieldBytes = 8;
// Six reserved bytes and data_reference_index.
constexpr int64_t kEntryStartBytes = 8;
// The sum of what Write puts between the entry start and the children: 16 bytes before the size, 4
// for width and height, 12 for resolutions and reserved, 2 for the frame count, 32 for the name, 2
// for the depth and 2 at the end.
constexpr int64_t kVisualFixedBytes = 70;
// Eight bytes that hold the version among others, four 16-bit fields and the 32-bit rate.
constexpr int64_t kAudioFixedBytes = 20;
constexpr int64_t kRtpFixedBytes = 8;
// The version 1 and version 2 extensions of an audio entry, and the format bytes of a WAVE entry.
constexpr int64_t kAudioVersion1Bytes = 16;
// The sum of the version 2 reads below: 4 + 8 + 4 + 4 + 4 + 12.
constexpr int64_t kAudioVersion2Bytes = 36;
constexpr int64_t kWaveFormatBytes = 64;
// The skipped and the kept part together make up kWaveFormatBytes.
constexpr int64_t kWaveFormatSkippedBytes = 32;
constexpr size_t kWaveFormatKeptBytes = 32;

// 72.0 in 16.16, as 72 is 0x48.
constexpr uint32_t kResolution72Dpi = 0x00480000;
constexpr uint16_t kFrameCount = 1;
constexpr uint16_t kDepth24Bits = 0x0018;
constexpr uint16_t kPreDefinedMinus1 = 0xFFFF;
constexpr size_t kCompressorNameBytes = 32;
// The sample rate is a 16.16 number.
constexpr uint32_t kLargestRate16 = 0xFFFF;

// The longest AVCDecoderConfigurationRecord: 31 SPS and 255 PPS of 65535 bytes each.
constexpr int64_t kLargestAvcRecord = 7 + (31 + 255) * (2 + 65535);
// The six fields take 2 + 5 + 3 + 3 + 1 + 5 = 19 bits, and 5 reserved bits fill the third byte.
constexpr int64_t kDac3PayloadBytes = 3;

// The count may not exceed the 32 bytes of the block; the compressor name, the longest run asked
// for, uses all of it.
HRESULT WriteZeros(MP4BoxIO* io, size_t count) {
    static constexpr std::array<uint8_t, 32> kZeros{};
    return io->Write(ByteView(kZeros).first(count));
}

// The whole of a record, however long; E_FAIL when its writer cannot represent it.
template <class Record>
HRESULT Serialised(const Record& record, Bytes* bytes) {
    // Starts as false, so only a record that reports success gives S_OK.
    bool written = false;
    *bytes = VQS::Serialise([&](VQS::BitstreamWriter& writer) { written = record.Write(writer); });
    return written ? S_OK : E_FAIL;
}

// The rest of a body, which the caller has bounded by the size of its stream.
HRESULT ReadBytes(MP4BoxIO* io, int64_t count, Bytes* bytes) {
    // A negative count becomes an empty buffer; cast directly to size_t it would turn into a huge
    // size.
    bytes->resize(static_cast<size_t>(std::max<int64_t>(count, 0)));
    return io->Read(*bytes);
}

// A version 2 audio entry's rate, truncated to whole Hz; 0 when it is no rate at all.
uint32_t WholeHz(double rate) {
    constexpr double kRateLimit = 4294967296.0;
    // Converting a double outside the range of uint32_t is undefined, so the range is tested
    // first. Not-a-number fails the first comparison and also gives 0, while 44100.7 gives 44100.
    return rate >= 0 && rate < kRateLimit ? static_cast<uint32_t>(rate) : 0;
}

}  // namespace

HRESULT BOX_STSD::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 0));
    // The count is taken from the child list that is written next, so the two cannot disagree.
    RETURN_IF_FAILED(io->WriteU32(static_cast<uint32_t>(children.size())));
    RETURN_IF_FAILED(WriteChildren(io));
    return FinishBox(io);
}

// The children found are the entries; the count need only be one the body can hold.
HRESULT BOX_STSD::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    uint8_t version = 0;
    RETURN_IF_FAILED(ReadFullHeader(io, &version, &flags, 0));
    uint32_t entry_count = 0;
    RETURN_IF_FAILED(io->ReadU32(&entry_count));
    // Each entry needs at least a box header, so a body with 20 bytes left can hold 2 entries at
    // most.
    RETURN_IF_FAILED(CheckCount(io, entry_count, kBoxHeaderBytes));
    *body_bytes -= kStsdFieldBytes;
    return ReadChildren(io, body_bytes);
}

HRESULT BOX_SampleEntry::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(WriteEntryStart(io));
    RETURN_IF_FAILED(WriteChildren(io));
    return FinishBox(io);
}

// Takes only the start that all entries share and leaves the rest of the body unread, with its
// size in *body_bytes.
HRESULT BOX_SampleEntry::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    return ReadEntryStart(io, body_bytes, 0);
}

HRESULT BOX_SampleEntry::WriteEntryStart(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteZeros(io, 6));
    RETURN_IF_FAILED(io->WriteU16(data_reference_index));
    return S_OK;
}

HRESULT BOX_SampleEntry::ReadEntryStart(MP4BoxIO* io, int64_t* body_bytes, int64_t fixed_bytes) {
    // Tests the start and the caller's fixed fields in one go: a visual entry needs 8 + 70 = 78
    // bytes. Callers can then read their fields without further size checks. Only the 8 bytes of
    // the start are taken off *body_bytes here; the fixed fields are left for the caller to
    // subtract.
    RETURN_IF_FAILED(CheckFits(*body_bytes, kEntryStartBytes + fixed_bytes));
    RETURN_IF_FAILED(io->Skip(6));
    RETURN_IF_FAILED(io->ReadU16(&data_reference_index));
    *body_bytes -= kEntryStartBytes;
    return S_OK;
}

HRESULT BOX_SampleEntryVisual::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(WriteEntryStart(io));
    RETURN_IF_FAILED(io->WriteU16(0));     // pre_defined
    RETURN_IF_FAILED(io->WriteU16(0));     // reserved
    RETURN_IF_FAILED(WriteZeros(io, 12));  // pre_defined[3]
    RETURN_IF_FAILED(io->WriteU16(width));
    RETURN_IF_FAILED(io->WriteU16(height));
    RETURN_IF_FAILED(io->WriteU32(kResolution72Dpi));  // horizresolution
    RETURN_IF_FAILED(io->WriteU32(kResolution72Dpi));  // vertresolution
    RETURN_IF_FAILED(io->WriteU32(0));                 // reserved
    RETURN_IF_FAILED(io->WriteU16(kFrameCount));
    RETURN_IF_FAILED(WriteZeros(io, kCompressorNameBytes));
    // A constant, so a depth that ReadBody stored is not written back.
    RETURN_IF_FAILED(io->WriteU16(kDepth24Bits));
    RETURN_IF_FAILED(io->WriteU16(kPreDefinedMinus1));
    RETURN_IF_FAILED(WriteChildren(io));
    return FinishBox(io);
}

HRESULT BOX_SampleEntryVisual::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    RETURN_IF_FAILED(ReadEntryStart(io, body_bytes, kVisualFixedBytes));
    // The skips and reads from here to the end of the fixed part must add up to kVisualFixedBytes:
    // 16 + 4 + 46 + 2 + 2 = 70. Otherwise the children would be read from the wrong offset.
    RETURN_IF_FAILED(io->Skip(2 + 2 + 12));
    RETURN_IF_FAILED(io->ReadU16(&width));
    RETURN_IF_FAILED(io->ReadU16(&height));
    RETURN_IF_FAILED(io->Skip(4 + 4 + 4 + 2 + kCompressorNameBytes));
    RETURN_IF_FAILED(io->ReadU16(&depth));
    RETURN_IF_FAILED(io->Skip(2));
    *body_bytes -= kVisualFixedBytes;
    // For an entry type registered as a leaf, whatever follows the fixed fields stays unread.
    if (children_follow) {
        RETURN_IF_FAILED(ReadChildren(io, body_bytes));
    }
    return S_OK;
}

HRESULT BOX_SampleEntryAudio::Write(MP4BoxIO* io) {
    // The integer half of a 16.16 number holds at most 65535, so 48000 becomes 0xBB800000 while
    // 96000 is written as 0.
    const uint32_t rate_16_16 = samplerate <= kLargestRate16 ? samplerate << 16 : 0;
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(WriteEntryStart(io));
    // ReadBody takes the first two of these bytes as the version, so an entry written here reads
    // back as version 0, without an extension.
    RETURN_IF_FAILED(WriteZeros(io, 8));  // reserved[2]
    RETURN_IF_FAILED(io->WriteU16(channelcount));
    RETURN_IF_FAILED(io->WriteU16(samplesize));
    RETURN_IF_FAILED(io->WriteU16(0));  // pre_defined
    RETURN_IF_FAILED(io->WriteU16(0));  // reserved
    RETURN_IF_FAILED(io->WriteU32(rate_16_16));
    RETURN_IF_FAILED(WriteChildren(io));
    return FinishBox(io);
}

HRESULT BOX_SampleEntryAudio::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    RETURN_IF_FAILED(ReadEntryStart(io, body_bytes, kAudioFixedBytes));
    uint16_t version = 0;
    uint16_t revision = 0;
    uint32_t rate_16_16 = 0;
    RETURN_IF_FAILED(io->ReadU16(&version));
    RETURN_IF_FAILED(io->ReadU16(&revision));
    RETURN_IF_FAILED(io->Skip(4));
    RETURN_IF_FAILED(io->ReadU16(&channelcount));
    RETURN_IF_FAILED(io->ReadU16(&samplesize));
    RETURN_IF_FAILED(io->Skip(2 + 2));
    RETURN_IF_FAILED(io->ReadU32(&rate_16_16));
    // Drops the fraction: 0xAC440000 gives 44100.
    samplerate = rate_16_16 >> 16;
    *body_bytes -= kAudioFixedBytes;

    // The longer sound descriptions of older writers: a WAVE format's bytes, version 1 and 2.
    if (IsType(kWaveFormat0011Code) && *body_bytes >= kWaveFormatBytes) {
        // Of the 64 bytes only the second half is kept, in extra. With fewer bytes left this
        // branch is not taken and extra stays as it was.
        RETURN_IF_FAILED(io->Skip(kWaveFormatSkippedBytes));
        extra.resize(kWaveFormatKeptBytes);
        RETURN_IF_FAILED(io->Read(extra));
    } else if (version == 1 && *body_bytes >= kAudioVersion1Bytes) {
        // The extension lies between the fixed fields and the children, so it has to be passed
        // over and taken off the size before ReadChildren can find the first child.
        RETURN_IF_FAILED(io->Skip(kAudioVersion1Bytes));
        *body_bytes -= kAudioVersion1Bytes;
    } else if (version == 2 && *body_bytes >= kAudioVersion2Bytes) {
        // Version 2 carries its own rate, channel count and sample size, which replace the values
        // read from the fixed part. The reads must keep this order, as they follow the layout of
        // the extension.
        uint64_t rate_bits = 0;
        uint32_t channels = 0;
        uint32_t bits_per_channel = 0;
        RETURN_IF_FAILED(io->Skip(4));  // sizeOfStructOnly
        RETURN_IF_FAILED(io->ReadU64(&rate_bits));
        RETURN_IF_FAILED(io->ReadU32(&channels));
        RETURN_IF_FAILED(io->Skip(4));
        RETURN_IF_FAILED(io->ReadU32(&bits_per_channel));
        RETURN_IF_FAILED(io->Skip(12));
        // The rate is stored as the bits of a 64-bit floating-point number, so they are
        // reinterpreted, not converted, and then cut to whole Hz.
        samplerate = WholeHz(std::bit_cast<double>(rate_bits));
        channelcount = static_cast<uint16_t>(channels);
        samplesize = static_cast<uint16_t>(bits_per_channel);
        *body_bytes -= kAudioVersion2Bytes;
    }

    if (children_follow) {
        RETURN_IF_FAILED(ReadChildren(io, body_bytes));
    }
    // An esds directly in the entry wins. Failing that, it is looked for inside a wave box, where
    // QuickTime files keep it. With neither, the pointer is null and callers must allow for that.
    esds = FindChild<BOX_ESDS>(kEsdsCode);
    if (esds == nullptr) {
        if (const BOX_BASE* const wave = FindChild<BOX_BASE>(kWaveCode)) {
            esds = wave->FindChild<BOX_ESDS>(kEsdsCode);
        }
    }
    return S_OK;
}

HRESULT BOX_RTP::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    // Asks for 8 + 8 = 16 bytes, which covers the three reads below. Nothing after maxpacketsize
    // is read here.
    RETURN_IF_FAILED(ReadEntryStart(io, body_bytes, kRtpFixedBytes));
    RETURN_IF_FAILED(io->ReadU16(&hinttrackversion));
    RETURN_IF_FAILED(io->ReadU16(&highestcompatibleversion));
    RETURN_IF_FAILED(io->ReadU32(&maxpacketsize));
    return S_OK;
}

HRESULT BOX_AVCC::Write(MP4BoxIO* io) {
    Bytes record;
    RETURN_IF_FAILED(Serialised(config, &record));
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(io->Write(record));
    return FinishBox(io);
}

HRESULT BOX_AVCC::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    // The limit comes to 18743589 bytes. It is tested before the buffer is allocated, so a body
    // that is too long to be a record costs no memory.
    if (*body_bytes > kLargestAvcRecord) {
        return LOG_FAILURE(E_FAIL);
    }
    Bytes record;
    RETURN_IF_FAILED(ReadBytes(io, *body_bytes, &record));
    RETURN_IF_FAILED(config.Parse(record));
    return S_OK;
}

HRESULT BOX_HVCC::Write(MP4BoxIO* io) {
    Bytes record;
    RETURN_IF_FAILED(Serialised(config, &record));
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(io->Write(record));
    return FinishBox(io);
}

HRESULT BOX_HVCC::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    Bytes record;
    // The record fills the whole body, as this box has no version and flags of its own; config
    // alone decides whether the bytes are acceptable.
    RETURN_IF_FAILED(ReadBytes(io, *body_bytes, &record));
    RETURN_IF_FAILED(config.Read(record));
    return S_OK;
}

HRESULT BOX_ESDS::Write(MP4BoxIO* io) {
    Bytes es_descriptor;
    RETURN_IF_FAILED(Serialised(descriptor, &es_descriptor));
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 0));
    RETURN_IF_FAILED(io->Write(es_descriptor));
    return FinishBox(io);
}

HRESULT BOX_ESDS::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    uint8_t version = 0;
    // These four bytes belong to the body but not to the descriptor, so they are taken off the
    // size before the rest is read.
    RETURN_IF_FAILED(ReadFullHeader(io, &version, &flags, 0));
    *body_bytes -= kVersionAndFlagsBytes;
    Bytes es_descriptor;
    RETURN_IF_FAILED(ReadBytes(io, *body_bytes, &es_descriptor));
    uint32_t consumed = 0;
    if (!descriptor.Read(es_descriptor, &consumed) || consumed == 0) {
        // S_FALSE is a success code, so a FAILED test lets an unreadable or empty descriptor pass.
        // Code that depends on the descriptor has to tell it apart from S_OK.
        return S_FALSE;
    }
    return S_OK;
}

HRESULT BOX_DAC3::Write(MP4BoxIO* io) {
    // The fields are packed from the highest bit down. With fscod 0, bsid 8, bsmod 0, acmod 7,
    // lfeon 1 and bit_rate_code 15 the payload is 0x10 0x3D 0xE0.
    const Bytes payload = VQS::Serialise([&](VQS::BitstreamWriter& writer) {
        writer.PutBits(fscod, 2);
        writer.PutBits(bsid, 5);
        writer.PutBits(bsmod, 3);
        writer.PutBits(acmod, 3);
        writer.PutBits(lfeon, 1);
        writer.PutBits(bit_rate_code, 5);
        writer.PutBits(0, 5);  // reserved
    });
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(io->Write(payload));
    return FinishBox(io);
}

HRESULT BOX_DAC3::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    // A longer body is accepted, but only its first three bytes are used.
    RETURN_IF_FAILED(CheckFits(*body_bytes, kDac3PayloadBytes));
    std::array<uint8_t, kDac3PayloadBytes> payload{};
    RETURN_IF_FAILED(io->Read(payload));
    // The widths and order must mirror those in Write; a change to one side alone would shift each
    // later field. The reserved bits at the end are not looked at.
    VQS::BitstreamReader reader(payload);
    fscod = reader.GetBits<uint8_t>(2);
    bsid = reader.GetBits<uint8_t>(5);
    bsmod = reader.GetBits<uint8_t>(3);
    acmod = reader.GetBits<uint8_t>(3);
    lfeon = reader.GetBits<uint8_t>(1);
    bit_rate_code = reader.GetBits<uint8_t>(5);
    return S_OK;
}

std::span<const BoxMaker> SampleEntryBoxMakers() {
    // Many types share one layout, so a single class serves them and the flag tells whether child
    // boxes are read. An avc1 entry thus gets its avcC, while a v210 entry ends with its fixed
    // fields.
    constexpr auto kVisual = MakeTyped<BOX_SampleEntryVisual, true>;
    constexpr auto kVisualLeaf = MakeTyped<BOX_SampleEntryVisual, false>;
    constexpr auto kAudioLeaf = MakeTyped<BOX_SampleEntryAudio, false>;
    static constexpr BoxMaker kMakers[] = {
        {FourCC("stsd"), Make<BOX_STSD>},
        {FourCC("avcC"), Make<BOX_AVCC>},
        {FourCC("hvcC"), Make<BOX_HVCC>},
        {kEsdsCode, Make<BOX_ESDS>},
        {FourCC("dac3"), Make<BOX_DAC3>},
        {FourCC("iodt"), MakeTyped<BOX_SampleEntry>},
        {FourCC("rtp "), Make<BOX_RTP>},
        {FourCC("tx3g"), MakeTyped<BOX_SampleEntryText, true>},

        // Audio entries; only 'mp4a' is read with children.
        {FourCC("mp4a"), MakeTyped<BOX_SampleEntryAudio, true>},
        {FourCC("samr"), kAudioLeaf},
        {FourCC("sawb"), kAudioLeaf},
        {FourCC("sowt"), kAudioLeaf},
        {FourCC("raw "), kAudioLeaf},
        {FourCC("in24"), kAudioLeaf},
        {FourCC("twos"), kAudioLeaf},
        {FourCC("QDM2"), kAudioLeaf},
        {FourCC("alaw"), kAudioLeaf},
        {FourCC("ulaw"), kAudioLeaf},
        {FourCC("ac-3"), kAudioLeaf},
        {kWaveFormat0011Code, kAudioLeaf},
        {FourCC("ima4"), kAudioLeaf},
        {FourCC("lpcm"), kAudioLeaf},
        {FourCC("Qclp"), kAudioLeaf},

        // Visual entries read with their configuration boxes.
        {FourCC("avc1"), kVisual},
        {FourCC("avc3"), kVisual},
        {FourCC("h264"), kVisual},
        {FourCC("mp4v"), kVisual},
        {FourCC("hvc1"), kVisual},
        {FourCC("hev1"), kVisual},
        {FourCC("SVQ1"), kVisual},

        // Visual entries read without children.
        {FourCC("gnrv"), kVisualLeaf},
        {FourCC("s263"), kVisualLeaf},
        {FourCC("h263"), kVisualLeaf},
        {FourCC("v210"), kVisualLeaf},
        {FourCC("dv5p"), kVisualLeaf},
        {FourCC("dv5n"), kVisualLeaf},
        {FourCC("dvcp"), kVisualLeaf},
        {FourCC("dvc "), kVisualLeaf},
        {FourCC("dvh2"), kVisualLeaf},
        {FourCC("dvh5"), kVisualLeaf},
        {FourCC("dvh6"), kVisualLeaf},
        {FourCC("rle "), kVisualLeaf},
        {FourCC("xdv1"), kVisualLeaf},
        {FourCC("xdv2"), kVisualLeaf},
        {FourCC("xdv3"), kVisualLeaf},
        {FourCC("xdv4"), kVisualLeaf},
        {FourCC("xdv5"), kVisualLeaf},
        {FourCC("xdv6"), kVisualLeaf},
        {FourCC("xdv7"), kVisualLeaf},
        {FourCC("xdv8"), kVisualLeaf},
        {FourCC("xdv9"), kVisualLeaf},
        {FourCC("xdva"), kVisualLeaf},
        {FourCC("xdvb"), kVisualLeaf},
        {FourCC("xdvc"), kVisualLeaf},
        {FourCC("xdvd"), kVisualLeaf},
        {FourCC("xdve"), kVisualLeaf},
        {FourCC("xdvf"), kVisualLeaf},
        {FourCC("hdv1"), kVisualLeaf},
        {FourCC("hdv2"), kVisualLeaf},
        {FourCC("hdv3"), kVisualLeaf},
        {FourCC("hdv4"), kVisualLeaf},
        {FourCC("hdv5"), kVisualLeaf},
        {FourCC("hdv6"), kVisualLeaf},
        {FourCC("hdv7"), kVisualLeaf},
        {FourCC("hdv8"), kVisualLeaf},
        {FourCC("hdv9"), kVisualLeaf},
        {FourCC("xd5c"), kVisualLeaf},
        {FourCC("2vuy"), kVisualLeaf},
        {FourCC("AVdn"), kVisualLeaf},
        {FourCC("AVin"), kVisualLeaf},
        {FourCC("apch"), kVisualLeaf},
        {FourCC("apcn"), kVisualLeaf},
        {FourCC("apcs"), kVisualLeaf},
        {FourCC("IV41"), kVisualLeaf},
    };
    // The table is static, so the span outlives the call.
    return kMakers;
}

}  // namespace ZOLT_BOX
