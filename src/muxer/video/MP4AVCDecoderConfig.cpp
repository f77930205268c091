/*
 * Collects the parameter sets of an H.264 track into numbered configurations and writes 'avc1'
 * sample entries from them. Sets enter in bulk through Build or one NAL unit at a time; the base
 * class keeps their bytes, and records refer to them by store position. An SPS from the stream
 * only moves current_sps_, while a newly stored PPS forms a record that pairs it with that SPS, so
 * the SPS has to be added first. BuildAvcC and FirstSeqParSet later turn the positions back into
 * bytes and parse the SPS again, since no parsed header is kept here.
 */
#include "muxer/video/MP4AVCDecoderConfig.h"

#include <algorithm>

#include "MP4BOX/SampleEntryBoxes.h"

namespace ZOLTMUX {

namespace {

constexpr uint8_t kConfigurationVersion = 1;

// The index is tested first because -1 stands for no current set and must not reach the store.
bool SameSet(const MP4DecoderConfigBase& config, size_t kind, int64_t index, ByteView bytes) {
    return index >= 0 && std::ranges::equal(config.GetStore(kind)[index].bytes, bytes);
}

}  // namespace

void MP4AVCDecoderConfig::Reset() {
    MP4DecoderConfigBase::Reset();
    current_sps_ = -1;
    current_pps_ = -1;
}

void MP4AVCDecoderConfig::Build(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps) {
    Reset();
    std::vector<std::vector<uint32_t>> sets(kKinds);
    for (const Bytes& set : sps) {
        // A set of 65535 bytes still passes; a longer one is skipped without giving up the others.
        if (set.size() <= kMaxSetSize) {
            current_sps_ = StoreSet(kSeqParSet, 0, set);
            sets[kSeqParSet].push_back(static_cast<uint32_t>(current_sps_));
        }
    }
    for (const Bytes& set : pps) {
        if (set.size() <= kMaxSetSize) {
            current_pps_ = StoreSet(kPictParSet, 0, set);
            sets[kPictParSet].push_back(static_cast<uint32_t>(current_pps_));
        }
    }
    // Reset has emptied the records, so this one gets number 1. It is added even when both lists
    // are empty, and BuildAvcC then describes its entry from the fallback SPS.
    AddRecord(std::move(sets), Numbering::kReplaceUnused);
}

// The first SPS stored under an id stays: a later one with the same id changes neither the store
// nor current_sps_, even when its bytes differ.
void MP4AVCDecoderConfig::AddSeqParSet(uint64_t position, ByteView nal_unit,
                                       uint32_t seq_parameter_set_id) {
    // Streams repeat their sets at every intra picture: compare with the current one first.
    if (nal_unit.size() > kMaxSetSize || SameSet(*this, kSeqParSet, current_sps_, nal_unit) ||
        FindSetById(kSeqParSet, seq_parameter_set_id) >= 0) {
        return;
    }
    current_sps_ = StoreSet(kSeqParSet, position, nal_unit, seq_parameter_set_id);
}

void MP4AVCDecoderConfig::AddPictParSet(uint64_t position, ByteView nal_unit,
                                        uint32_t pic_parameter_set_id) {
    if (nal_unit.size() > kMaxSetSize) {
        return;
    }
    if (current_pps_ >= 0 && (SameSet(*this, kPictParSet, current_pps_, nal_unit) ||
                              FindSetById(kPictParSet, pic_parameter_set_id) >= 0)) {
        return;
    }
    current_pps_ = StoreSet(kPictParSet, position, nal_unit, pic_parameter_set_id);
    // Before any SPS the record names SPS 0, which is then missing: it gets no sample entry.
    const uint32_t sps = current_sps_ >= 0 ? static_cast<uint32_t>(current_sps_) : 0;
    // With the SPS at position 0 and the new PPS at position 1 the record is {{0}, {1}}. It takes
    // over the newest record's number if no picture has been given that number yet.
    AddRecord({{sps}, {static_cast<uint32_t>(current_pps_)}}, Numbering::kReplaceUnused);
}

HRESULT MP4AVCDecoderConfig::BuildAvcC(ZOLT_BOX::BOX_STSD* stsd,
                                       const VQS_H264::H264HdrSeqParSet& fallback,
                                       uint32_t length_size, bool only_first) const {
    std::vector<std::vector<ByteView>> sets;
    VQS_H264::H264HdrSeqParSet parsed;
    for (const Record& record : GetRecords()) {
        if (!GetRecordSets(record, &sets)) {
            continue;
        }
        // A stream may code another size under an SPS id that the record already holds: the
        // entry describes the set that a decoder starts from, the one in its avcC.
        const bool own = !sets[kSeqParSet].empty() && parsed.ParseNalUnit(sets[kSeqParSet].front());
        // The fallback supplies only the entry's fields; the avcC below still receives the stored
        // bytes.
        const VQS_H264::H264HdrSeqParSet& sps = own ? parsed : fallback;
        const VQS_H264::H264Rect rect = sps.GetDisplayRect();
        auto* const entry = stsd->AddChild<ZOLT_BOX::BOX_SampleEntryVisual>(FourCC("avc1"));
        entry->data_reference_index = 1;
        entry->width = static_cast<uint16_t>(rect.right - rect.left);
        entry->height = static_cast<uint16_t>(rect.bottom - rect.top);
        auto& config = entry->AddChild<ZOLT_BOX::BOX_AVCC>()->config;
        config.configurationVersion = kConfigurationVersion;
        config.AVCProfileIndication = sps.profile_idc;
        config.profile_compatibility = 0;
        config.AVCLevelIndication = sps.level_idc;
        // 4-byte lengths are written as 3.
        config.lengthSizeMinusOne = static_cast<uint8_t>(length_size - 1);
        for (const ByteView set : sets[kSeqParSet]) {
            config.sps.emplace_back(set.begin(), set.end());
        }
        for (const ByteView set : sets[kPictParSet]) {
            config.pps.emplace_back(set.begin(), set.end());
        }
        // Reached only once an entry has been written, so records skipped above do not count as
        // the first.
        if (only_first) {
            break;
        }
    }
    return S_OK;
}

bool MP4AVCDecoderConfig::FirstSeqParSet(VQS_H264::H264HdrSeqParSet* sps) const {
    std::vector<std::vector<ByteView>> sets;
    for (const Record& record : GetRecords()) {
        if (GetRecordSets(record, &sets) && !sets[kSeqParSet].empty()) {
            // The search ends at this SPS whether or not it parses; later records are not tried.
            return sps->ParseNalUnit(sets[kSeqParSet].front());
        }
    }
    return false;
}

}  // namespace ZOLTMUX
