/*
 * Writes and reads the boxes of a fragmented movie: the per-track defaults in the mvex, the moof
 * with its runs of samples, and the mfra index for random access. Containers keep typed pointers,
 * such as trafs and truns, beside the children list that owns the boxes; the Add methods and
 * ReadBody fill both, so whatever removes boxes must empty both. In tfhd and trun, flag bits say
 * which optional fields exist, and the readers derive from the same bits how many bytes to demand
 * first. The table at the end offers these classes to BOX_Generator.
 */
#include "MP4BOX/FragmentBoxes.h"

#include <algorithm>
#include <bit>

#include "MP4BOX/BoxFields.h"
#include "MP4BOX/BoxMakers.h"

#include "logging/Failure.h"

namespace ZOLT_BOX {
namespace {

// Each of these fields is a u32, so four times the number of bits set is the size of one entry of
// a run.
constexpr uint32_t kPerSampleFields = BOX_TRUN::kSampleDurationPresent |
                                      BOX_TRUN::kSampleSizePresent | BOX_TRUN::kSampleFlagsPresent |
                                      BOX_TRUN::kSampleCompositionTimeOffsetPresent;
// Version 1 has 64-bit times and moof offsets, matching the WriteU64 calls in BOX_TFRA::Write.
constexpr uint32_t kTfraVersion = 1;
// Header 8, version and flags 4, mfra_size 4.
constexpr int64_t kMfroBytes = 16;

// Writes a u32 field of a run when the flags say that it is present.
HRESULT WriteIfPresent(MP4BoxIO* io, uint32_t run_flags, uint32_t present, uint32_t value) {
    return (run_flags & present) != 0 ? io->WriteU32(value) : S_OK;
}

// An absent field leaves the value as it was, so the member's earlier content stands.
HRESULT ReadIfPresent(MP4BoxIO* io, uint32_t read_flags, uint32_t present, uint32_t* value) {
    return (read_flags & present) != 0 ? io->ReadU32(value) : S_OK;
}

// The low `bytes` bytes of the value, big-endian.
HRESULT WriteUIntBySize(MP4BoxIO* io, int bytes, uint32_t value) {
    // The value 300 in two bytes is written as 0x01, 0x2C; higher bytes that do not fit are
    // dropped.
    for (int i = bytes - 1; i >= 0; --i) {
        RETURN_IF_FAILED(io->WriteU8(static_cast<uint8_t>(value >> (8 * i))));
    }
    return S_OK;
}

}  // namespace

// The child list owns the box; trexs only refers to it, in the same order.
BOX_TREX* BOX_MVEX::AddTrex() {
    return trexs.emplace_back(AddChild<BOX_TREX>());
}

HRESULT BOX_MVEX::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(WriteChildren(io));
    return FinishBox(io);
}

HRESULT BOX_MVEX::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    // Emptied first, so that the list holds no earlier pointers if reading the children fails.
    trexs.clear();
    RETURN_IF_FAILED(ReadChildren(io, body_bytes));
    trexs = FindChildren<BOX_TREX>(FourCC("trex"));
    return S_OK;
}

HRESULT BOX_TREX::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 0));
    RETURN_IF_FAILED(io->WriteU32(track_ID));
    RETURN_IF_FAILED(io->WriteU32(default_sample_description_index));
    RETURN_IF_FAILED(io->WriteU32(default_sample_duration));
    RETURN_IF_FAILED(io->WriteU32(default_sample_size));
    RETURN_IF_FAILED(io->WriteU32(default_sample_flags));
    return FinishBox(io);
}

HRESULT BOX_TREX::ReadBody(MP4BoxIO* io, int64_t*) {
    uint8_t version = 0;
    RETURN_IF_FAILED(ReadFullHeader(io, &version, &flags, 0));
    // Five u32 fields.
    RETURN_IF_FAILED(CheckFits(BytesLeft(io), 20));
    RETURN_IF_FAILED(io->ReadU32(&track_ID));
    RETURN_IF_FAILED(io->ReadU32(&default_sample_description_index));
    RETURN_IF_FAILED(io->ReadU32(&default_sample_duration));
    RETURN_IF_FAILED(io->ReadU32(&default_sample_size));
    RETURN_IF_FAILED(io->ReadU32(&default_sample_flags));
    return S_OK;
}

// Call this before AddTraf: children are written in list order, and the mfhd has to come first in
// a moof. Each call appends another mfhd.
HRESULT BOX_MOOF::Init() {
    mfhd = AddChild<BOX_MFHD>();
    return S_OK;
}

// The plain pointers go together with the boxes they refer to. Init must run again before the moof
// is refilled, as the mfhd is deleted too.
void BOX_MOOF::Clear() {
    mfhd = nullptr;
    trafs.clear();
    children.clear();
}

// Keeps the mfhd, the trafs and their tfhds, so the same moof can take the runs of another
// fragment without being rebuilt.
void BOX_MOOF::ClearTruns() {
    for (BOX_TRAF* const traf : trafs) {
        traf->ClearTruns();
    }
}

BOX_TRAF* BOX_MOOF::AddTraf() {
    return trafs.emplace_back(AddChild<BOX_TRAF>());
}

HRESULT BOX_MOOF::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(WriteChildren(io));
    return FinishBox(io);
}

HRESULT BOX_MOOF::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    RETURN_IF_FAILED(ReadChildrenFromCopy(this, io, body_bytes));
    // Null when the moof read has no mfhd, so whoever uses it after a read must check.
    mfhd = FindChild<BOX_MFHD>(FourCC("mfhd"));
    trafs = FindChildren<BOX_TRAF>(FourCC("traf"));
    return S_OK;
}

HRESULT BOX_MFHD::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 0));
    RETURN_IF_FAILED(io->WriteU32(sequence_number));
    return FinishBox(io);
}

HRESULT BOX_MFHD::ReadBody(MP4BoxIO* io, int64_t*) {
    uint8_t version = 0;
    RETURN_IF_FAILED(ReadFullHeader(io, &version, &flags, 0));
    RETURN_IF_FAILED(CheckFits(BytesLeft(io), 4));
    RETURN_IF_FAILED(io->ReadU32(&sequence_number));
    return S_OK;
}

// Call this before AddTrun, so that the tfhd precedes the runs in the written order. Like
// BOX_MOOF::Init, it appends anew on each call.
HRESULT BOX_TRAF::Init() {
    tfhd = AddChild<BOX_TFHD>();
    return S_OK;
}

void BOX_TRAF::ClearTruns() {
    // RemoveChild changes `children`, not the list walked here. The pointers in truns dangle from
    // then until the clear below.
    for (BOX_TRUN* const trun : truns) {
        RemoveChild(trun);
    }
    truns.clear();
}

BOX_TRUN* BOX_TRAF::AddTrun() {
    return truns.emplace_back(AddChild<BOX_TRUN>());
}

HRESULT BOX_TRAF::Write(MP4BoxIO* io) {
    // A track without runs in this fragment leaves no box at all, not even its tfhd, and that
    // counts as success. Its offset and size keep their former values.
    if (truns.empty()) {
        return S_OK;
    }
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(WriteChildren(io));
    return FinishBox(io);
}

HRESULT BOX_TRAF::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    // Reset before the children are read, so that a failure leaves no pointers from an earlier
    // read.
    tfhd = nullptr;
    truns.clear();
    RETURN_IF_FAILED(ReadChildren(io, body_bytes));
    tfhd = FindChild<BOX_TFHD>(FourCC("tfhd"));
    truns = FindChildren<BOX_TRUN>(FourCC("trun"));
    return S_OK;
}

HRESULT BOX_TFHD::Write(MP4BoxIO* io) {
    const bool has_base_data_offset = base_data_offset != kNoBaseDataOffset;
    // The flags follow from the values. Apart from the base offset, 0 means absent, so a zero
    // default is never written out and a reader falls back on the track's trex. The fields below
    // must keep this order, which the format fixes.
    const uint32_t tf_flags = (has_base_data_offset ? kBaseDataOffsetPresent : 0) |
                              (sample_description_index != 0 ? kSampleDescriptionIndexPresent : 0) |
                              (default_sample_duration != 0 ? kDefaultSampleDurationPresent : 0) |
                              (default_sample_size != 0 ? kDefaultSampleSizePresent : 0) |
                              (default_sample_flags != 0 ? kDefaultSampleFlagsPresent : 0);
    RETURN_IF_FAILED(WriteFullHeader(io, 0, tf_flags));
    RETURN_IF_FAILED(io->WriteU32(track_ID));
    if (has_base_data_offset) {
        RETURN_IF_FAILED(io->WriteU64(static_cast<uint64_t>(base_data_offset)));
    }
    RETURN_IF_FAILED(
        WriteIfPresent(io, tf_flags, kSampleDescriptionIndexPresent, sample_description_index));
    RETURN_IF_FAILED(
        WriteIfPresent(io, tf_flags, kDefaultSampleDurationPresent, default_sample_duration));
    RETURN_IF_FAILED(WriteIfPresent(io, tf_flags, kDefaultSampleSizePresent, default_sample_size));
    RETURN_IF_FAILED(
        WriteIfPresent(io, tf_flags, kDefaultSampleFlagsPresent, default_sample_flags));
    return FinishBox(io);
}

// The flags go to read_flags, which tells a field that was absent from one that was read as 0.
// Write does not use them; it works out its own.
HRESULT BOX_TFHD::ReadBody(MP4BoxIO* io, int64_t*) {
    uint8_t version = 0;
    RETURN_IF_FAILED(ReadFullHeader(io, &version, &read_flags, 0));
    const bool has_base_data_offset = (read_flags & kBaseDataOffsetPresent) != 0;
    // With a base offset and two of the u32 fields, the body needs 4 + 8 + 4 * 2 = 20 bytes, the
    // first 4 being track_ID.
    const int u32_fields =
        std::popcount(read_flags & (kSampleDescriptionIndexPresent | kDefaultSampleDurationPresent |
                                    kDefaultSampleSizePresent | kDefaultSampleFlagsPresent));
    RETURN_IF_FAILED(CheckFits(BytesLeft(io), 4 + (has_base_data_offset ? 8 : 0) + 4 * u32_fields));
    RETURN_IF_FAILED(io->ReadU32(&track_ID));
    if (has_base_data_offset) {
        uint64_t offset_read = 0;
        RETURN_IF_FAILED(io->ReadU64(&offset_read));
        base_data_offset = static_cast<int64_t>(offset_read);
    }
    RETURN_IF_FAILED(
        ReadIfPresent(io, read_flags, kSampleDescriptionIndexPresent, &sample_description_index));
    RETURN_IF_FAILED(
        ReadIfPresent(io, read_flags, kDefaultSampleDurationPresent, &default_sample_duration));
    RETURN_IF_FAILED(
        ReadIfPresent(io, read_flags, kDefaultSampleSizePresent, &default_sample_size));
    RETURN_IF_FAILED(
        ReadIfPresent(io, read_flags, kDefaultSampleFlagsPresent, &default_sample_flags));
    return S_OK;
}

// The caller's flags hold for the whole run: a value set in an entry is left out unless its flag
// is set. Three samples with duration and size, plus a data offset, take 8 + 4 + 4 + 4 + 3 * 8 =
// 44 bytes.
HRESULT BOX_TRUN::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteFullHeader(io, version, flags));
    RETURN_IF_FAILED(io->WriteU32(static_cast<uint32_t>(entries.size())));  // sample_count
    RETURN_IF_FAILED(
        WriteIfPresent(io, flags, kDataOffsetPresent, static_cast<uint32_t>(data_offset)));
    RETURN_IF_FAILED(WriteIfPresent(io, flags, kFirstSampleFlagsPresent, first_sample_flags));
    for (const Entry& entry : entries) {
        RETURN_IF_FAILED(WriteIfPresent(io, flags, kSampleDurationPresent, entry.sample_duration));
        RETURN_IF_FAILED(WriteIfPresent(io, flags, kSampleSizePresent, entry.sample_size));
        RETURN_IF_FAILED(WriteIfPresent(io, flags, kSampleFlagsPresent, entry.sample_flags));
        RETURN_IF_FAILED(WriteIfPresent(io, flags, kSampleCompositionTimeOffsetPresent,
                                        entry.sample_composition_time_offset));
    }
    return FinishBox(io);
}

HRESULT BOX_TRUN::ReadBody(MP4BoxIO* io, int64_t*) {
    // Version 1 differs only in reading the composition offsets as signed, which they stay in u32.
    RETURN_IF_FAILED(ReadFullHeader(io, &version, &flags, 0xFF));
    const int header_fields =
        std::popcount(flags & (kDataOffsetPresent | kFirstSampleFlagsPresent));
    // The first 4 bytes are the sample count, which is present whatever the flags say.
    RETURN_IF_FAILED(CheckFits(BytesLeft(io), 4 + 4 * header_fields));
    uint32_t sample_count = 0;
    RETURN_IF_FAILED(io->ReadU32(&sample_count));
    uint32_t offset_read = 0;
    RETURN_IF_FAILED(ReadIfPresent(io, flags, kDataOffsetPresent, &offset_read));
    // The data offset is signed; it passes through a u32 unchanged in its bits, as in Write.
    data_offset = static_cast<int32_t>(offset_read);
    RETURN_IF_FAILED(ReadIfPresent(io, flags, kFirstSampleFlagsPresent, &first_sample_flags));

    const auto sample_bytes = static_cast<uint64_t>(4 * std::popcount(flags & kPerSampleFields));
    // Without per-sample fields the entries take no bytes, so the body's length says nothing about
    // the count. This limit is then all that keeps a corrupt count from making resize ask for a
    // huge allocation.
    if (sample_bytes == 0 && sample_count > kMaxSamplesWithoutFields) {
        return LOG_FAILURE(E_FAIL);
    }
    if (sample_bytes != 0) {
        // With duration and size present an entry takes 8 bytes, so 80 bytes left allow at most 10
        // samples. The check has to come before the resize.
        RETURN_IF_FAILED(CheckCount(io, sample_count, sample_bytes));
    }
    entries.resize(sample_count);
    for (Entry& entry : entries) {
        RETURN_IF_FAILED(ReadIfPresent(io, flags, kSampleDurationPresent, &entry.sample_duration));
        RETURN_IF_FAILED(ReadIfPresent(io, flags, kSampleSizePresent, &entry.sample_size));
        RETURN_IF_FAILED(ReadIfPresent(io, flags, kSampleFlagsPresent, &entry.sample_flags));
        RETURN_IF_FAILED(ReadIfPresent(io, flags, kSampleCompositionTimeOffsetPresent,
                                       &entry.sample_composition_time_offset));
    }
    return S_OK;
}

// Pointers and owned boxes go together, since tfras would dangle otherwise.
void BOX_MFRA::Clear() {
    tfras.clear();
    children.clear();
}

BOX_TFRA* BOX_MFRA::AddTfra() {
    return tfras.emplace_back(AddChild<BOX_TFRA>());
}

HRESULT BOX_MFRA::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(WriteChildren(io));
    // The offset box closes the mfra and counts itself in.
    BOX_MFRO mfro;
    // Here `offset` is the start of the mfra, recorded by WriteHeader. If it starts at 1000 and
    // its children end at 1100, the size is 1100 + 16 - 1000 = 116. A reader finds this number at
    // the very end of the file and steps back by it to the mfra. The mfro is a local, so it does
    // not join the children.
    mfro.mfra_size = static_cast<uint32_t>(io->GetPosition() + kMfroBytes - offset);
    RETURN_IF_FAILED(mfro.Write(io));
    return FinishBox(io);
}

HRESULT BOX_MFRA::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    RETURN_IF_FAILED(ReadChildrenFromCopy(this, io, body_bytes));
    tfras = FindChildren<BOX_TFRA>(FourCC("tfra"));
    return S_OK;
}

HRESULT BOX_TFRA::Write(MP4BoxIO* io) {
    // Each of the three numbers takes as many bytes as its largest value needs, one to four.
    uint32_t largest[3] = {};
    // All entries are scanned first because the widths are stated once, ahead of the entries, and
    // hold for each of them.
    for (const Entry& entry : entries) {
        largest[0] = std::max(largest[0], entry.traf_number);
        largest[1] = std::max(largest[1], entry.trun_number);
        largest[2] = std::max(largest[2], entry.sample_number);
    }
    int bytes[3] = {};
    for (int i = 0; i < 3; ++i) {
        // A largest value of 300 has 9 bits, so (9 + 7) / 8 = 2 bytes; 255 has 8 and takes 1. Zero
        // has no bits and is raised to 1 byte, the smallest width that a length code can state.
        bytes[i] = std::max(1, static_cast<int>(std::bit_width(largest[i]) + 7) / 8);
    }
    RETURN_IF_FAILED(WriteFullHeader(io, kTfraVersion, 0));
    RETURN_IF_FAILED(io->WriteU32(track_ID));
    // 26 reserved bits, then length_size_of_traf_num, _trun_num and _sample_num: a length code
    // n stands for n + 1 bytes.
    RETURN_IF_FAILED(io->WriteU32(
        static_cast<uint32_t>((bytes[0] - 1) << 4 | (bytes[1] - 1) << 2 | (bytes[2] - 1))));
    RETURN_IF_FAILED(io->WriteU32(static_cast<uint32_t>(entries.size())));  // number_of_entry
    for (const Entry& entry : entries) {
        RETURN_IF_FAILED(io->WriteU64(entry.time));
        RETURN_IF_FAILED(io->WriteU64(entry.moof_offset));
        RETURN_IF_FAILED(WriteUIntBySize(io, bytes[0], entry.traf_number));
        RETURN_IF_FAILED(WriteUIntBySize(io, bytes[1], entry.trun_number));
        RETURN_IF_FAILED(WriteUIntBySize(io, bytes[2], entry.sample_number));
    }
    return FinishBox(io);
}

HRESULT BOX_TFRA::ReadBody(MP4BoxIO* io, int64_t*) {
    uint8_t version = 0;
    RETURN_IF_FAILED(ReadFullHeader(io, &version, &flags, 1));
    const bool wide = version == 1;
    // track_ID, the length codes and the entry count, 4 bytes each.
    RETURN_IF_FAILED(CheckFits(BytesLeft(io), 12));
    RETURN_IF_FAILED(io->ReadU32(&track_ID));
    uint32_t length_codes = 0;
    RETURN_IF_FAILED(io->ReadU32(&length_codes));
    // Length codes of 6, binary 00 01 10, give 0, 1 and 2: numbers of 1, 2 and 3 bytes. A version
    // 1 entry then takes 16 + 0 + 1 + 2 + 3 = 22 bytes.
    const int traf_code = (length_codes >> 4) & 3;
    const int trun_code = (length_codes >> 2) & 3;
    const int sample_code = length_codes & 3;
    uint32_t count = 0;
    RETURN_IF_FAILED(io->ReadU32(&count));
    // A code n stands for a number of n + 1 bytes.
    const auto entry_bytes =
        static_cast<uint64_t>((wide ? 16 : 8) + traf_code + trun_code + sample_code + 3);
    // Refusing the count here keeps the resize within what the body can really hold.
    RETURN_IF_FAILED(CheckCount(io, count, entry_bytes));
    entries.resize(count);
    for (Entry& entry : entries) {
        RETURN_IF_FAILED(ReadU32OrU64(io, wide, &entry.time));
        RETURN_IF_FAILED(ReadU32OrU64(io, wide, &entry.moof_offset));
        // The codes are masked to two bits, so ReadUIntBySize never reaches its default case here.
        RETURN_IF_FAILED(ReadUIntBySize(io, traf_code, &entry.traf_number));
        RETURN_IF_FAILED(ReadUIntBySize(io, trun_code, &entry.trun_number));
        RETURN_IF_FAILED(ReadUIntBySize(io, sample_code, &entry.sample_number));
    }
    return S_OK;
}

HRESULT BOX_MFRO::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 0));
    RETURN_IF_FAILED(io->WriteU32(mfra_size));
    return FinishBox(io);
}

HRESULT BOX_MFRO::ReadBody(MP4BoxIO* io, int64_t*) {
    uint8_t version = 0;
    RETURN_IF_FAILED(ReadFullHeader(io, &version, &flags, 0));
    RETURN_IF_FAILED(CheckFits(BytesLeft(io), 4));
    RETURN_IF_FAILED(io->ReadU32(&mfra_size));
    return S_OK;
}

std::span<const BoxMaker> FragmentBoxMakers() {
    // Static because the returned span only refers to the array, which must outlive the call. A
    // new fragment box needs a row here, or Create makes a plain box whose body is skipped and
    // FindChild never matches its class.
    static constexpr BoxMaker kMakers[] = {
        {FourCC("mvex"), Make<BOX_MVEX>}, {FourCC("trex"), Make<BOX_TREX>},
        {FourCC("moof"), Make<BOX_MOOF>}, {FourCC("mfhd"), Make<BOX_MFHD>},
        {FourCC("traf"), Make<BOX_TRAF>}, {FourCC("tfhd"), Make<BOX_TFHD>},
        {FourCC("trun"), Make<BOX_TRUN>}, {FourCC("mfra"), Make<BOX_MFRA>},
        {FourCC("tfra"), Make<BOX_TFRA>}, {FourCC("mfro"), Make<BOX_MFRO>},
    };
    return kMakers;
}

}  // namespace ZOLT_BOX
