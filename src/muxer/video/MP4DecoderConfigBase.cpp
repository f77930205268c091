/*
 * Keeps parameter sets in one append-only store per kind, and numbered records that name their
 * sets by position in those stores. Positions stay good until Reset, which empties stores and
 * records together. A codec either stores sets and calls AddRecord itself, or collects header
 * bytes with Append and lets Commit do both. GetCurrentIndex gives out the newest number and marks
 * its record used, which decides whether a later AddRecord may replace it.
 */
#include "muxer/video/MP4DecoderConfigBase.h"

#include <algorithm>

#include "MP4BOX/SampleEntryBoxes.h"
#include "logging/Failure.h"
#include "muxer/ElementaryStreamDescriptor.h"

namespace ZOLTMUX {

MP4DecoderConfigBase::MP4DecoderConfigBase(size_t kinds) : stores_(kinds) {}

void MP4DecoderConfigBase::Reset() {
    // The stores are emptied one by one, not removed: their count is set by the constructor, and
    // kinds index them without a range check.
    for (auto& store : stores_) {
        store.clear();
    }
    records_.clear();
    pending_.clear();
}

uint32_t MP4DecoderConfigBase::StoreSet(size_t kind, uint64_t position, ByteView bytes,
                                        uint32_t id) {
    auto& store = stores_[kind];
    // Duplicates are not looked for here; a caller that wants none searches with FindSet or
    // FindSetById first.
    store.push_back({position, id, Bytes(bytes.begin(), bytes.end())});
    return static_cast<uint32_t>(store.size() - 1);
}

int64_t MP4DecoderConfigBase::FindSet(size_t kind, ByteView bytes) const {
    const auto& store = stores_[kind];
    // Comparing before the decrement lets the unsigned index stop at 0: a store of three is
    // searched at 2, 1, 0, and an empty one not at all.
    for (size_t i = store.size(); i-- > 0;) {
        if (std::ranges::equal(store[i].bytes, bytes)) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

int64_t MP4DecoderConfigBase::FindSetById(size_t kind, uint32_t id) const {
    const auto& store = stores_[kind];
    for (size_t i = store.size(); i-- > 0;) {
        if (store[i].id == id) {
            return static_cast<int64_t>(i);
        }
    }
    return -1;
}

void MP4DecoderConfigBase::AddRecord(std::vector<std::vector<uint32_t>> sets, Numbering numbering) {
    if (numbering == Numbering::kReplaceUnused && !records_.empty() && !records_.back().used) {
        records_.pop_back();
    }
    // The number follows from the size after any removal. With record 1 used and record 2 unused,
    // kReplaceUnused drops 2 and adds a new 2, while kKeepEvery adds 3.
    records_.push_back({static_cast<uint32_t>(records_.size() + 1), false, std::move(sets)});
}

uint32_t MP4DecoderConfigBase::GetCurrentIndex() {
    if (records_.empty()) {
        return 0;
    }
    records_.back().used = true;
    return records_.back().number;
}

bool MP4DecoderConfigBase::GetRecordSets(const Record& record,
                                         std::vector<std::vector<ByteView>>* sets) const {
    // The result holds views into the stores, not copies, so it must not be used after Reset. When
    // false is returned it may be partly filled.
    sets->assign(record.sets.size(), {});
    for (size_t kind = 0; kind < record.sets.size(); ++kind) {
        if (kind >= stores_.size()) {
            return false;
        }
        for (const uint32_t index : record.sets[kind]) {
            if (index >= stores_[kind].size()) {
                return false;
            }
            (*sets)[kind].push_back(stores_[kind][index].bytes);
        }
    }
    return true;
}

void MP4DecoderConfigBase::Append(ByteView bytes, bool only_while_no_record) {
    if (bytes.empty() || (only_while_no_record && !records_.empty())) {
        return;
    }
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

void MP4DecoderConfigBase::Commit() {
    if (pending_.empty()) {
        return;
    }
    // Only the newest record is compared: headers A, A give one record, but A, B, A give three.
    // The size tests come first because they guard the [0][0] lookups.
    const bool same = !records_.empty() && records_.back().sets.size() == 1 &&
                      records_.back().sets[0].size() == 1 &&
                      records_.back().sets[0][0] < stores_[0].size() &&
                      stores_[0][records_.back().sets[0][0]].bytes == pending_;
    if (!same) {
        const uint32_t index = StoreSet(0, 0, pending_);
        AddRecord({{index}}, Numbering::kKeepEvery);
    }
    // Repeated headers are dropped here as well, or they would run together with those of the next
    // picture.
    pending_.clear();
}

HRESULT MP4DecoderConfigBase::AddMp4vSampleEntry(ZOLT_BOX::BOX_STSD* stsd, uint16_t width,
                                                 uint16_t height, ByteView config,
                                                 uint8_t object_type_indication) {
    auto entry = std::make_unique<ZOLT_BOX::BOX_SampleEntryVisual>(FourCC("mp4v"));
    entry->width = width;
    entry->height = height;
    std::unique_ptr<ZOLT_BOX::BOX_ESDS> esds =
        MakeEsds(object_type_indication, EsStreamType::kVisual);
    // This refers into esds, which is filled completely before the pointer is moved into the
    // entry.
    VQS_MPEG4::BaseConfig& specific = esds->descriptor.decoderConfig.decSpecificInfo.rawConfig;
    specific.SetData(config);
    specific.valid = true;
    // Readers refuse a DecoderSpecificInfo of length 0, so a codec without one gets none.
    esds->descriptor.decoderConfig.decSpecificInfo.present = !config.empty();
    entry->AddChild(std::move(esds));
    stsd->AddChild(std::move(entry));
    return S_OK;
}

}  // namespace ZOLTMUX
