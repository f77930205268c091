#include "streamparser/mpeg4/MPEG4Configs.h"

#include <algorithm>

namespace VQS_MPEG4 {
namespace {

// The widths of numOfSequenceParameterSets, numOfPictureParameterSets and the set lengths.
constexpr size_t kMaxSequenceParameterSets = 0x1F;
constexpr size_t kMaxPictureParameterSets = 0xFF;
constexpr size_t kMaxParameterSetLength = 0xFFFF;
constexpr size_t kFixedBytes = 7;

// A count of at most 255 from the record, so the loop needs no check beyond each set's own.
bool ReadParameterSets(VQS::BitstreamReader& reader, ByteView record, uint32_t count,
                       std::vector<Bytes>* sets) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!ReadParameterSetNalUnit(reader, record, &sets->emplace_back())) {
            sets->pop_back();
            return false;
        }
    }
    return true;
}

void WriteParameterSets(VQS::BitstreamWriter& writer, const std::vector<Bytes>& sets) {
    for (const Bytes& set : sets) {
        WriteParameterSetNalUnit(writer, set);
    }
}

bool FitsLength(const std::vector<Bytes>& sets) {
    return std::ranges::all_of(
        sets, [](const Bytes& set) { return set.size() <= kMaxParameterSetLength; });
}

}  // namespace

bool ReadParameterSetNalUnit(VQS::BitstreamReader& reader, ByteView record, Bytes* nal_unit) {
    if (reader.GetBytesLeft() < 2) {
        return false;
    }
    const uint32_t length = reader.GetBits(16);
    if (length > reader.GetBytesLeft()) {
        return false;
    }
    const auto start = record.begin() + reader.GetBytePos();
    nal_unit->assign(start, start + length);
    reader.SkipBits(8 * uint64_t{length});
    return true;
}

void WriteParameterSetNalUnit(VQS::BitstreamWriter& writer, ByteView nal_unit) {
    writer.PutU16(static_cast<uint16_t>(nal_unit.size()));
    writer.PutBytes(nal_unit);
}

// AVCDecoderConfigurationRecord, ISO/IEC 14496-15 5.3.3.1.2.
HRESULT MPEG4ConfigAVCSpecific::Parse(ByteView record) {
    SetData(record);
    valid = false;
    if (record.size() < 6) {
        return E_FAIL;
    }
    VQS::BitstreamReader reader(record);
    configurationVersion = reader.GetBits<uint8_t>(8);
    AVCProfileIndication = reader.GetBits<uint8_t>(8);
    profile_compatibility = reader.GetBits<uint8_t>(8);
    AVCLevelIndication = reader.GetBits<uint8_t>(8);
    reader.SkipBits(6);
    lengthSizeMinusOne = reader.GetBits<uint8_t>(2);
    reader.SkipBits(3);
    const uint32_t numOfSequenceParameterSets = reader.GetBits(5);

    sps.clear();
    pps.clear();
    if (!ReadParameterSets(reader, record, numOfSequenceParameterSets, &sps)) {
        return E_FAIL;
    }
    // A record without SPS may end before its PPS count; one with SPS may not.
    if (reader.GetBytesLeft() == 0 && sps.empty()) {
        valid = true;
        return S_OK;
    }
    if (reader.GetBytesLeft() < 1) {
        return E_FAIL;
    }
    const uint32_t numOfPictureParameterSets = reader.GetBits(8);
    if (!ReadParameterSets(reader, record, numOfPictureParameterSets, &pps)) {
        return E_FAIL;
    }
    valid = true;
    return S_OK;
}

size_t MPEG4ConfigAVCSpecific::GetSize() const {
    size_t size = kFixedBytes;
    for (const auto* sets : {&sps, &pps}) {
        for (const Bytes& set : *sets) {
            size += 2 + set.size();
        }
    }
    return size;
}

bool MPEG4ConfigAVCSpecific::Write(VQS::BitstreamWriter& writer) const {
    if (sps.size() > kMaxSequenceParameterSets || pps.size() > kMaxPictureParameterSets ||
        !FitsLength(sps) || !FitsLength(pps)) {
        return false;
    }
    writer.PutByte(configurationVersion);
    writer.PutByte(AVCProfileIndication);
    writer.PutByte(profile_compatibility);
    writer.PutByte(AVCLevelIndication);
    writer.PutBits(0b111111, 6);
    writer.PutBits(lengthSizeMinusOne, 2);
    writer.PutBits(0b111, 3);
    writer.PutBits(sps.size(), 5);
    WriteParameterSets(writer, sps);
    writer.PutByte(static_cast<uint8_t>(pps.size()));
    WriteParameterSets(writer, pps);
    return true;
}

}  // namespace VQS_MPEG4
