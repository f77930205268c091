/*
 * Tracks which VPS, SPS and PPS are current under each id and numbers the distinct combinations
 * that pictures use. Adding a set only updates the current maps and raises changed_; a record is
 * formed when GetCurrentIndex is asked for a picture's number, so all sets in front of a picture
 * must be added before that call. Combinations met again get their earlier number back.
 * CreateSampleEntries writes the records as 'hvc1' entries, taking the fields from the first SPS
 * of each.
 */
#include "muxer/video/MP4DecoderConfigHEVC.h"

#include <algorithm>

#include "MP4BOX/SampleEntryBoxes.h"
#include "streamparser/hevc/HEVCHeaders.h"

namespace ZOLTMUX {

namespace {

constexpr uint8_t kStartCode[] = {0, 0, 0, 1};
// The samples' NAL units are behind 4-byte lengths.
constexpr uint8_t kLengthSizeMinusOne = 3;
constexpr uint8_t kArrays = 3;

// An SPS NAL unit without start code, as the stores keep it.
bool ParseSps(ByteView nal_unit, VQS_HEVC::HEVCHdrSPS* sps) {
    // The SPS parser is given the unit with a start code in front, which the stores leave out, so
    // the unit is copied behind one.
    Bytes unit(std::begin(kStartCode), std::end(kStartCode));
    unit.insert(unit.end(), nal_unit.begin(), nal_unit.end());
    return sps->Parse(unit);
}

}  // namespace

void MP4DecoderConfigHEVC::Reset() {
    MP4DecoderConfigBase::Reset();
    // The maps hold positions in the stores that the base class has just emptied; a position left
    // here would point past the end at the next AddSet.
    for (auto& sets : current_) {
        sets.clear();
    }
    changed_ = true;
    current_number_ = 0;
    current_sps_id_ = 0;
}

void MP4DecoderConfigHEVC::AddVPS(ByteView nal_unit, uint32_t video_parameter_set_id) {
    AddSet(kVideoParSet, nal_unit, video_parameter_set_id);
}

void MP4DecoderConfigHEVC::AddSPS(ByteView nal_unit, uint32_t seq_parameter_set_id) {
    AddSet(kSeqParSet, nal_unit, seq_parameter_set_id);
}

void MP4DecoderConfigHEVC::AddPPS(ByteView nal_unit, uint32_t pic_parameter_set_id) {
    AddSet(kPictParSet, nal_unit, pic_parameter_set_id);
}

// Unlike the H.264 configuration, new bytes under a known id replace the current set of that id.
// The old bytes stay in the store because earlier records still name them.
void MP4DecoderConfigHEVC::AddSet(Kind kind, ByteView nal_unit, uint32_t id) {
    if (nal_unit.size() > kMaxSetSize) {
        return;
    }
    auto& current = current_[kind];
    const auto found = current.find(id);
    // Streams repeat their sets at every intra picture: compare with the current one first.
    if (found != current.end() &&
        std::ranges::equal(GetStore(kind)[found->second].bytes, nal_unit)) {
        return;
    }
    // A set seen before keeps its store position, so that a configuration met again is found.
    const int64_t stored = FindSet(kind, nal_unit);
    // If id 0 brings A, then B, then A again, its position goes 0, 1, 0 and nothing is stored the
    // third time.
    current[id] = stored >= 0 ? static_cast<uint32_t>(stored) : StoreSet(kind, 0, nal_unit, id);
    changed_ = true;
}

uint32_t MP4DecoderConfigHEVC::GetCurrentIndex(uint32_t seq_parameter_set_id) {
    // Slices usually ask with the same id and unchanged sets, so the last answer is kept. Another
    // SPS id needs a new look even without new sets, because it changes the order of the SPS list.
    if (!changed_ && seq_parameter_set_id == current_sps_id_) {
        return current_number_;
    }
    // Every current set, in the order of their ids; the slices' SPS goes first, for the entry's
    // fields.
    std::vector<std::vector<uint32_t>> sets(kKinds);
    for (size_t kind = 0; kind < kKinds; ++kind) {
        for (const auto& [id, index] : current_[kind]) {
            sets[kind].push_back(index);
        }
    }
    auto& sps = sets[kSeqParSet];
    const auto active = current_[kSeqParSet].find(seq_parameter_set_id);
    if (active != current_[kSeqParSet].end()) {
        const auto first = std::ranges::find(sps, active->second);
        // Moves the active SPS to the front and keeps the order of the others: positions 4, 7, 9
        // with 7 active become 7, 4, 9. An id that is not current leaves the list in id order.
        std::rotate(sps.begin(), first, first + 1);
    }
    if (sps.empty()) {
        // No record is formed without an SPS, and changed_ is left as it is.
        return 0;
    }
    const auto& records = GetRecords();
    // The whole lists are compared, order included, so the same two SPS with the other one active
    // form a configuration of their own.
    const auto same = std::ranges::find(records, sets, &Record::sets);
    if (same != records.end()) {
        current_number_ = same->number;
    } else {
        AddRecord(std::move(sets), Numbering::kKeepEvery);
        // The record just added is the newest, so the base method returns its number and marks it
        // used.
        current_number_ = MP4DecoderConfigBase::GetCurrentIndex();
    }
    changed_ = false;
    current_sps_id_ = seq_parameter_set_id;
    return current_number_;
}

HRESULT MP4DecoderConfigHEVC::CreateSampleEntries(ZOLT_BOX::BOX_STSD* stsd, bool only_first) const {
    std::vector<std::vector<ByteView>> sets;
    for (const Record& record : GetRecords()) {
        if (!GetRecordSets(record, &sets) || sets[kSeqParSet].empty()) {
            continue;
        }
        VQS_HEVC::HEVCHdrSPS sps;
        // The front SPS is the one that GetCurrentIndex moved there for the slices.
        ParseSps(sets[kSeqParSet].front(), &sps);
        const VQS_HEVC::HEVCRect rect = sps.GetDisplayRect();

        auto* const entry = stsd->AddChild<ZOLT_BOX::BOX_SampleEntryVisual>(FourCC("hvc1"));
        entry->data_reference_index = 1;
        entry->width = static_cast<uint16_t>(rect.right - rect.left);
        entry->height = static_cast<uint16_t>(rect.bottom - rect.top);
        auto& config = entry->AddChild<ZOLT_BOX::BOX_HVCC>()->config;
        const VQS_HEVC::HEVCProfileTierLevel& ptl = sps.profile_tier_level;
        config.general_profile_space = ptl.general_profile_space;
        config.general_tier_flag = ptl.general_tier_flag;
        config.general_profile_idc = ptl.general_profile_idc;
        config.general_profile_compatibility_flags = ptl.general_profile_compatibility_flags;
        config.general_constraint_indicator_flags = ptl.general_constraint_indicator_flags;
        config.general_level_idc = ptl.general_level_idc;
        config.chromaFormat = static_cast<uint8_t>(sps.chroma_format_idc);
        // Depths are stored as their excess over 8, so 10-bit video gives 2.
        config.bitDepthLumaMinus8 = static_cast<uint8_t>(sps.bit_depth_luma - 8);
        config.bitDepthChromaMinus8 = static_cast<uint8_t>(sps.bit_depth_chroma - 8);
        config.lengthSizeMinusOne = kLengthSizeMinusOne;
        config.numOfArrays = kArrays;
        // Indexed by kind, so the order here has to follow the numbering of Kind.
        constexpr uint8_t kTypes[kKinds] = {VQS_HEVC::kNalVps, VQS_HEVC::kNalSps,
                                            VQS_HEVC::kNalPps};
        for (size_t kind = 0; kind < kKinds; ++kind) {
            auto& array = config.arrays[kTypes[kind]];
            // All sets of the record are written, not just the active ones: by the standard,
            // 'hvc1' means that the parameter sets are found in the sample entry.
            for (const ByteView set : sets[kind]) {
                array.emplace_back(set.begin(), set.end());
            }
        }
        if (only_first) {
            break;
        }
    }
    return S_OK;
}

bool MP4DecoderConfigHEVC::FirstSeqParSet(VQS_HEVC::HEVCHdrSPS* sps) const {
    std::vector<std::vector<ByteView>> sets;
    for (const Record& record : GetRecords()) {
        if (GetRecordSets(record, &sets) && !sets[kSeqParSet].empty()) {
            // The first record with an SPS decides: if that SPS does not parse, the result is
            // false and no later record is tried.
            return ParseSps(sets[kSeqParSet].front(), sps);
        }
    }
    return false;
}

}  // namespace ZOLTMUX
