// Numbered decoder configurations, shared by the video codecs. A configuration is the set of
// parameter sets (or, for MPEG-4 Part 2, the header bytes) that a decoder needs before the
// pictures that use it; its number is their sample-description index, and the track gets one
// sample entry per configuration. A codec stores its sets here by kind and forms configurations
// from them; the numbering, the stores and the collection of byte-string headers live here once.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Result.h"

namespace ZOLT_BOX {
class BOX_STSD;
}  // namespace ZOLT_BOX

namespace ZOLTMUX {

class MP4DecoderConfigBase {
public:
    // One stored parameter set: the NAL unit without start code or length prefix, or a
    // configuration byte string.
    struct ParameterSet {
        // In the stream; 0 for sets from the media type.
        uint64_t position = 0;
        // The set's own id (seq_parameter_set_id and the like), where the codec has one.
        uint32_t id = 0;
        Bytes bytes;
    };

    struct Record {
        // 1-based, without gaps.
        uint32_t number = 0;
        // A picture has been given this number, so the record must stay.
        bool used = false;
        // For each kind, the store positions of the record's sets, in the order they are written.
        std::vector<std::vector<uint32_t>> sets;
    };

    // What a new record does to a newest one that no picture has taken yet.
    enum class Numbering {
        // Replaces it under the same number: it would be a sample entry that nothing uses.
        kReplaceUnused,
        // Keeps it.
        kKeepEvery,
    };

    // The kinds of set this codec stores, numbered from 0.
    explicit MP4DecoderConfigBase(size_t kinds);
    virtual ~MP4DecoderConfigBase() = default;

    // Forgets every set, record and pending byte.
    virtual void Reset();

    // Returns the new set's store position.
    uint32_t StoreSet(size_t kind, uint64_t position, ByteView bytes, uint32_t id = 0);
    const std::vector<ParameterSet>& GetStore(size_t kind) const { return stores_[kind]; }
    // The store position of a stored set with these bytes, searched newest first; -1 for none.
    int64_t FindSet(size_t kind, ByteView bytes) const;
    // The same for a set with this id.
    int64_t FindSetById(size_t kind, uint32_t id) const;

    void AddRecord(std::vector<std::vector<uint32_t>> sets, Numbering numbering);
    // The newest record's number, which is thereby marked used; 0 when there is none.
    uint32_t GetCurrentIndex();
    const std::vector<Record>& GetRecords() const { return records_; }
    // The record's sets by kind; false when one of them lies outside its store.
    bool GetRecordSets(const Record& record, std::vector<std::vector<ByteView>>* sets) const;

    // Byte-string configurations: the headers in front of a picture are collected with Append
    // and become a record (kind 0) at Commit, unless they equal the newest record.
    // `only_while_no_record`: appends nothing once a record exists.
    void Append(ByteView bytes, bool only_while_no_record);
    void Commit();
    bool IsEmpty() const { return pending_.empty(); }

    // objectTypeIndication of MPEG-4 Visual (ISO/IEC 14496-1, table 5).
    static constexpr uint8_t kObjectTypeMpeg4Visual = 0x20;
    // Appends an 'mp4v' entry (ISO/IEC 14496-14, 5.6) whose `esds` carries the configuration
    // bytes as its DecoderSpecificInfo, or none when there are no bytes. E_OUTOFMEMORY when a box
    // cannot be made.
    static HRESULT AddMp4vSampleEntry(ZOLT_BOX::BOX_STSD* stsd, uint16_t width, uint16_t height,
                                      ByteView config,
                                      uint8_t object_type_indication = kObjectTypeMpeg4Visual);

private:
    std::vector<std::vector<ParameterSet>> stores_;
    std::vector<Record> records_;
    Bytes pending_;
};

}  // namespace ZOLTMUX
