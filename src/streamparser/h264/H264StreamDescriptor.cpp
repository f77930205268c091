/*
 * Fills in a description of an H.264 stream, either from an AVC configuration record or by
 * scanning raw data. LoadAvcConfig parses the first SPS and PPS and stores them as the blob.
 * Detect steps through SPS, PPS and slices, cuts its blob from the scanned bytes, and infers
 * interlacing and field order from order counts and SEI picture timing. Its later steps rely on
 * the parameter sets parsed in the earlier ones.
 */
#include "streamparser/h264/H264StreamDescriptor.h"

#include "streamparser/h264/H264Parser.h"

namespace VQS_H264 {
namespace {

// Detect looks back at most this far for a scan position in a long buffer.
constexpr size_t kScanTail = 100;
// A unit is reported only while this many bytes follow its start code's first byte.
constexpr size_t kDetectMinimum = 32;
constexpr int32_t kPicStructBottomTop = 4;

// The length is written in 16 bits, so nal must be shorter than 65536 bytes.
void AppendWithLength(Bytes& blob, ByteView nal) {
    const auto length = ToBigEndian(static_cast<uint16_t>(nal.size()));
    blob.insert(blob.end(), length.begin(), length.end());
    blob.insert(blob.end(), nal.begin(), nal.end());
}

}  // namespace

H264StreamDescriptor::H264StreamDescriptor(const H264StreamDescriptor& other)
    : BaseStreamDescriptor(other) {
    CopyRecords(other);
}

H264StreamDescriptor& H264StreamDescriptor::operator=(const H264StreamDescriptor& other) {
    BaseStreamDescriptor::operator=(other);
    CopyRecords(other);
    return *this;
}

// Both copy operations use this list, so a member added to the class must be added here or copies
// will miss it.
void H264StreamDescriptor::CopyRecords(const H264StreamDescriptor& other) {
    sps = other.sps;
    pps = other.pps;
    slice = other.slice;
    nal_length_size = other.nal_length_size;
    top_field_first = other.top_field_first;
    interlaced = other.interlaced;
}

// Gives a caller that holds a base pointer a copy of the full derived type.
std::unique_ptr<VQS::BaseStreamDescriptor> H264StreamDescriptor::Clone() const {
    return std::make_unique<H264StreamDescriptor>(*this);
}

bool H264StreamDescriptor::LoadAvcConfig(const VQS_MPEG4::MPEG4ConfigAVCSpecific& config) {
    // On failure the blob, valid_ and nal_length_size stay as they were, but sps and pps may
    // already have changed.
    if (config.sps.empty() || config.pps.empty() || !sps.ParseNalUnit(config.sps.front()) ||
        !pps.ParseNalUnit(config.pps.front())) {
        return false;
    }
    Bytes blob;
    AppendWithLength(blob, config.sps.front());
    AppendWithLength(blob, config.pps.front());
    SetBlob(blob);
    valid_ = true;
    // A stored 3 means 4 bytes. This is separate from the 16-bit lengths inside the blob.
    nal_length_size = config.lengthSizeMinusOne + 1u;
    return true;
}

// Returns whether a pic_timing message (payloadType 1) was present, even if its contents were not
// valid. top_field_first is cleared here but never set back to 1.
bool H264StreamDescriptor::UpdateFromSei(const H264HdrSEI& sei) {
    const bool has_timing = sei.HasPayloadType(1);
    if (has_timing && sei.pic_timing.valid) {
        if (sei.pic_timing.pic_struct == kPicStructBottomTop) {
            top_field_first = 0;
        }
        if (sei.pic_timing.pic_struct != 0) {
            interlaced = 1;
        }
    }
    return has_timing;
}

bool H264StreamDescriptor::Detect(ByteView data, uint64_t mode, bool match_ids) {
    // Points into the caller's buffer, so it lasts no longer than data does. For 250 bytes it
    // starts at offset 150; finding an SPS moves it to that unit.
    scan_position_ = data.size() > kScanTail ? data.data() + data.size() - kScanTail : data.data();
    sps = H264HdrSeqParSet();
    pps = H264HdrPictParSet();
    slice = H264HdrSlice();
    interlaced = 0;
    top_field_first = 1;

    enum class Step { kSps, kPps, kSei, kSlices } step = Step::kSps;
    const uint8_t* blob_start = nullptr;
    bool intra_seen = false;
    bool have_previous = false;
    uint32_t previous_order = 0;
    H264HdrSEI sei;

    H264Parser parser(kDetectMinimum);
    for (const ByteView unit : VQS::CutUnits(parser, data)) {
        const uint8_t* const start = unit.data();
        H264HdrNU header;
        if (!header.ParseNalHeader(unit, 0)) {
            continue;
        }
        const uint8_t type = header.nal_unit_type;
        // SEI parsing depends on the SPS, so earlier messages are not parsed.
        if (type == kNalSei && step != Step::kSps && sei.Parse(unit, &sps)) {
            UpdateFromSei(sei);
        }
        switch (step) {
            case Step::kSps:
                if (type == kNalSps && sps.Parse(unit)) {
                    scan_position_ = start;
                    // Keeps an earlier start, so SEI, prefix or subset SPS units ahead of the SPS
                    // go into the blob.
                    blob_start = blob_start != nullptr ? blob_start : start;
                    step = Step::kPps;
                } else if (type == kNalSei || type == kNalPrefix || type == kNalSubsetSps) {
                    blob_start = blob_start != nullptr ? blob_start : start;
                } else if (type == kNalAccessUnitDelimiter) {
                    // A delimiter starts a new access unit, so units collected before it are
                    // dropped.
                    blob_start = nullptr;
                }
                break;
            case Step::kPps:
                if (type == kNalPps && pps.Parse(unit) &&
                    (!match_ids || pps.seq_parameter_set_id == sps.seq_parameter_set_id)) {
                    step = Step::kSei;
                }
                break;
            case Step::kSei:
            case Step::kSlices:
                if (type == kNalSei) {
                    break;
                }
                if (step == Step::kSei) {
                    // The first unit after the PPS that is not SEI ends the blob, whether or not
                    // it parses as a slice. blob_start is set by now, since the SPS step sets it.
                    SetBlob(ByteView(blob_start, start));
                    step = Step::kSlices;
                }
                if (!slice.Parse(unit, &sps, &pps)) {
                    break;
                }
                if (slice.field_pic_flag) {
                    interlaced = 1;
                }
                // Type 2 streams carry no pic_order_cnt_lsb, so twice frame_num takes its place.
                const uint32_t order =
                    sps.pic_order_cnt_type == 2 ? 2 * slice.frame_num : slice.pic_order_cnt_lsb;
                // With the top field first, top fields have even orders and bottom fields odd
                // ones. A bottom field with order 0 breaks that pattern.
                if ((order & 1) != slice.bottom_field_flag) {
                    top_field_first = 0;
                }
                const bool intra = slice.slice_type % 5 == 2;
                if ((intra && intra_seen) || (have_previous && order != previous_order)) {
                    // Neighbouring orders such as 0 and 1 point to fields, while 0 and 2 fit whole
                    // frames.
                    if (have_previous && (order & 1) != (previous_order & 1)) {
                        interlaced = 1;
                    }
                    valid_ = true;
                    return true;
                }
                intra_seen = intra_seen || intra;
                have_previous = true;
                previous_order = order;
                break;
        }
    }
    return intra_seen && mode != 0;
}

}  // namespace VQS_H264
