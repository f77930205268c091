/*
 * Writes and reads the boxes that carry a movie's brands, headers, tracks and edit lists, and
 * lists which class stands for which box type. A write opens a box with its header, puts out the
 * fields or children and closes it with FinishBox, stopping at the first call that fails. A read
 * takes a body whose header was already consumed, then points the cached members at the children
 * it found. Those members only refer into the child list, which holds the boxes. Containers are
 * initialised from the top down before a write, because a track or edit box without its required
 * children refuses to write.
 */
#include "MP4BOX/MovieBoxes.h"

#include <algorithm>

#include "MP4BOX/BoxFields.h"
#include "MP4BOX/BoxMakers.h"
#include "MP4BOX/FragmentBoxes.h"

#include "logging/Failure.h"
#include "streamparser/BitstreamWriter.h"

namespace ZOLT_BOX {
namespace {

constexpr uint32_t kRateOne = 0x00010000;  // 1.0 in 16.16
constexpr uint16_t kVolumeFull = 0x0100;   // 1.0 in 8.8
// Six words of four bytes make the 24 bytes that BOX_MVHD::ReadBody skips last before
// next_track_ID.
constexpr int kPreDefinedWords = 6;
// Only the integer half of the rate; the fraction is written as a separate 16-bit zero.
constexpr uint16_t kMediaRateOne = 1;
// The free box writes its zeros from this block, so that no count needs a buffer of its size.
constexpr size_t kZeroBlockBytes = 4096;

}  // namespace

// No brand count is stored, so a reader works it out from the box size: two compatible brands give
// a body of 4 + 4 + 8 = 16 bytes.
HRESULT BOX_FTYP::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(io->WriteU32(major_brand));
    RETURN_IF_FAILED(io->WriteU32(minor_version));
    for (const uint32_t brand : compatible_brands) {
        RETURN_IF_FAILED(io->WriteU32(brand));
    }
    return FinishBox(io);
}

// The header is added before any track, and since Write follows the list order, it comes out
// first.
HRESULT BOX_MOOV::Init() {
    mvhd = AddChild<BOX_MVHD>();
    return S_OK;
}

// The cached pointers refer to boxes in the child list, so each of them is dropped along with it;
// one left behind would dangle.
void BOX_MOOV::Clear() {
    mvhd = nullptr;
    traks.clear();
    mvex = nullptr;
    free = nullptr;
    iods = nullptr;
    children.clear();
}

// The same box goes into the child list, which Write walks, and into traks for quick access. It
// has no tkhd or mdia until its Init runs, and writing it before then fails.
BOX_TRAK* BOX_MOOV::AddTrak() {
    return traks.emplace_back(AddChild<BOX_TRAK>());
}

// Walks the child list and not the cached pointers, so a box that is only assigned to a member
// such as free or iods would not be written.
HRESULT BOX_MOOV::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(WriteChildren(io));
    return FinishBox(io);
}

// Looks up mvhd, mvex and the tracks once all children are read. A box that the file lacks leaves
// its pointer null, so callers must test it; free and iods are not looked up here.
HRESULT BOX_MOOV::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    RETURN_IF_FAILED(ReadChildrenFromCopy(this, io, body_bytes));
    mvhd = FindChild<BOX_MVHD>(FourCC("mvhd"));
    mvex = FindChild<BOX_MVEX>(FourCC("mvex"));
    traks = FindChildren<BOX_TRAK>(FourCC("trak"));
    return S_OK;
}

HRESULT BOX_MVHD::Write(MP4BoxIO* io) {
    // One version governs the width of both times and of the duration, so it must be settled
    // before the header and passed unchanged to each of the three writes.
    const uint8_t version = VersionForDuration(duration);
    const uint64_t now = HeaderTimeNow();
    RETURN_IF_FAILED(WriteFullHeader(io, version, 0));
    RETURN_IF_FAILED(WriteU32OrU64(io, version, now));  // creation_time
    RETURN_IF_FAILED(WriteU32OrU64(io, version, now));  // modification_time
    RETURN_IF_FAILED(io->WriteU32(timescale));
    RETURN_IF_FAILED(WriteU32OrU64(io, version, static_cast<uint64_t>(duration)));
    RETURN_IF_FAILED(io->WriteU32(kRateOne));
    RETURN_IF_FAILED(io->WriteU16(kVolumeFull));
    RETURN_IF_FAILED(io->WriteU16(0));  // reserved
    RETURN_IF_FAILED(io->WriteU64(0));  // reserved
    RETURN_IF_FAILED(WriteUnityMatrix(io));
    for (int i = 0; i < kPreDefinedWords; ++i) {
        RETURN_IF_FAILED(io->WriteU32(0));  // pre_defined
    }
    RETURN_IF_FAILED(io->WriteU32(next_track_ID));
    return FinishBox(io);
}

HRESULT BOX_MVHD::ReadBody(MP4BoxIO* io, int64_t*) {
    uint8_t version = 0;
    RETURN_IF_FAILED(ReadFullHeader(io, &version, &flags, 0xFF));
    const bool wide = version != 0;
    // The sizes count what follows version and flags. In version 0 that is 4 + 4 + 4 + 4 bytes for
    // the times, time scale and duration, then 76 fixed bytes and 4 for next_track_ID, 96 in all;
    // the three wide fields add 12 and give 108.
    RETURN_IF_FAILED(CheckFits(BytesLeft(io), wide ? 108 : 96));
    RETURN_IF_FAILED(io->Skip(wide ? 16 : 8));  // creation_time, modification_time
    RETURN_IF_FAILED(io->ReadU32(&timescale));
    uint64_t read_duration = 0;
    RETURN_IF_FAILED(ReadU32OrU64(io, wide, &read_duration));
    // A 64-bit duration of all ones, the standard's mark for an unknown length, comes out as -1.
    duration = static_cast<int64_t>(read_duration);
    // rate, volume, reserved, matrix, pre_defined
    RETURN_IF_FAILED(io->Skip(4 + 2 + 2 + 8 + 36 + 24));
    RETURN_IF_FAILED(io->ReadU32(&next_track_ID));
    return S_OK;
}

// Leaves edts and uuid null; whoever needs them adds them afterwards.
HRESULT BOX_TRAK::Init() {
    tkhd = AddChild<BOX_TKHD>();
    mdia = AddChild<BOX_MDIA>();
    RETURN_IF_FAILED(mdia->Init());
    return S_OK;
}

HRESULT BOX_TRAK::Write(MP4BoxIO* io) {
    // Tested before the header goes out, so an incomplete track fails without leaving half a box
    // in the stream.
    if (tkhd == nullptr || mdia == nullptr) {
        return LOG_FAILURE(E_POINTER);
    }
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(tkhd->Write(io));
    if (edts != nullptr) {
        RETURN_IF_FAILED(edts->Write(io));
    }
    RETURN_IF_FAILED(mdia->Write(io));
    if (uuid != nullptr) {
        RETURN_IF_FAILED(uuid->Write(io));
    }
    return FinishBox(io);
}

// Any of the three pointers is null when the file has no such child. The uuid member is not looked
// up.
HRESULT BOX_TRAK::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    RETURN_IF_FAILED(ReadChildren(io, body_bytes));
    tkhd = FindChild<BOX_TKHD>(FourCC("tkhd"));
    edts = FindChild<BOX_EDTS>(FourCC("edts"));
    mdia = FindChild<BOX_MDIA>(FourCC("mdia"));
    return S_OK;
}

HRESULT BOX_TKHD::Write(MP4BoxIO* io) {
    const uint8_t version = VersionForDuration(duration);
    const uint64_t now = HeaderTimeNow();
    // The flags are always those of an enabled track; flags taken in by ReadBody are not written
    // back.
    RETURN_IF_FAILED(WriteFullHeader(io, version, kTrackEnabled));
    RETURN_IF_FAILED(WriteU32OrU64(io, version, now));  // creation_time
    RETURN_IF_FAILED(WriteU32OrU64(io, version, now));  // modification_time
    RETURN_IF_FAILED(io->WriteU32(track_ID));
    RETURN_IF_FAILED(io->WriteU32(0));  // reserved
    RETURN_IF_FAILED(WriteU32OrU64(io, version, static_cast<uint64_t>(duration)));
    RETURN_IF_FAILED(io->WriteU32(0));  // reserved
    RETURN_IF_FAILED(io->WriteU32(0));  // reserved
    RETURN_IF_FAILED(io->WriteU16(0));  // layer
    RETURN_IF_FAILED(io->WriteU16(0));  // alternate_group
    RETURN_IF_FAILED(io->WriteU16(volume));
    RETURN_IF_FAILED(io->WriteU16(0));  // reserved
    RETURN_IF_FAILED(WriteUnityMatrix(io));
    // Moves whole pixels into the upper half of a 16.16 number: 1920 becomes 0x07800000. Sizes up
    // to 65535 fit.
    RETURN_IF_FAILED(io->WriteU32(width << 16));
    RETURN_IF_FAILED(io->WriteU32(height << 16));
    return FinishBox(io);
}

HRESULT BOX_TKHD::ReadBody(MP4BoxIO* io, int64_t*) {
    uint8_t version = 0;
    RETURN_IF_FAILED(ReadFullHeader(io, &version, &flags, 0xFF));
    const bool wide = version == 1;
    // After version and flags, version 0 holds 20 bytes up to the duration and 60 behind it, 80 in
    // all. Version 1 widens two times and the duration by 4 bytes each, hence 92.
    RETURN_IF_FAILED(CheckFits(BytesLeft(io), wide ? 92 : 80));
    RETURN_IF_FAILED(io->Skip(wide ? 16 : 8));  // creation_time, modification_time
    RETURN_IF_FAILED(io->ReadU32(&track_ID));
    RETURN_IF_FAILED(io->Skip(4));  // reserved
    uint64_t read_duration = 0;
    RETURN_IF_FAILED(ReadU32OrU64(io, wide, &read_duration));
    duration = static_cast<int64_t>(read_duration);
    RETURN_IF_FAILED(io->Skip(4 + 4 + 2 + 2));  // reserved, layer, alternate_group
    RETURN_IF_FAILED(io->ReadU16(&volume));
    RETURN_IF_FAILED(io->Skip(2 + 36));  // reserved, matrix
    // Only the integer parts of the 16.16 width and height.
    uint16_t integer = 0;
    // The high half comes first in big-endian order, so 0x07800000 yields 1920 and the next two
    // bytes, the fraction, are skipped. The result goes to read_width, while width, which Write
    // uses, stays as it was.
    RETURN_IF_FAILED(io->ReadU16(&integer));
    read_width = integer;
    RETURN_IF_FAILED(io->Skip(2));
    RETURN_IF_FAILED(io->ReadU16(&integer));
    read_height = integer;
    return S_OK;
}

HRESULT BOX_EDTS::Init() {
    elst = AddChild<BOX_ELST>();
    return S_OK;
}

HRESULT BOX_EDTS::Write(MP4BoxIO* io) {
    // The list is mandatory here, so Init or a read that found one must come first; the test
    // precedes the header and nothing is written on failure.
    if (elst == nullptr) {
        return LOG_FAILURE(E_POINTER);
    }
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(elst->Write(io));
    return FinishBox(io);
}

HRESULT BOX_EDTS::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    RETURN_IF_FAILED(ReadChildren(io, body_bytes));
    elst = FindChild<BOX_ELST>(FourCC("elst"));
    return S_OK;
}

HRESULT BOX_ELST::Write(MP4BoxIO* io) {
    // The version is stored once for the box, so a single entry with a value above 0xFFFFFFFF
    // moves the whole list to 64-bit fields. A segment duration of 0x100000000 is the first to do
    // so.
    const bool wide = std::ranges::any_of(entries, [](const Entry& entry) {
        return static_cast<int64_t>(entry.segment_duration) > int64_t{0xFFFFFFFF} ||
               entry.media_time > int64_t{0xFFFFFFFF};
    });
    const uint8_t version = wide ? 1 : 0;
    RETURN_IF_FAILED(WriteFullHeader(io, version, 0));
    RETURN_IF_FAILED(io->WriteU32(static_cast<uint32_t>(entries.size())));
    for (const Entry& entry : entries) {
        RETURN_IF_FAILED(WriteU32OrU64(io, version, entry.segment_duration));
        // The cast turns kEmptyEdit, -1, into all ones, whose low 32 bits are the 0xFFFFFFFF that
        // ReadBody recognises in version 0.
        RETURN_IF_FAILED(WriteU32OrU64(io, version, static_cast<uint64_t>(entry.media_time)));
        RETURN_IF_FAILED(io->WriteU16(kMediaRateOne));  // media_rate_integer
        RETURN_IF_FAILED(io->WriteU16(0));              // media_rate_fraction
    }
    return FinishBox(io);
}

HRESULT BOX_ELST::ReadBody(MP4BoxIO* io, int64_t*) {
    uint8_t version = 0;
    RETURN_IF_FAILED(ReadFullHeader(io, &version, &flags, 0xFF));
    const bool wide = version != 0;
    uint32_t count = 0;
    RETURN_IF_FAILED(io->ReadU32(&count));
    // An entry takes 8 + 8 + 4 bytes in the wide form and 4 + 4 + 4 otherwise. The check must
    // precede the resize, or a false count could ask for a huge vector.
    RETURN_IF_FAILED(CheckCount(io, count, wide ? 20 : 12));
    entries.resize(count);
    for (Entry& entry : entries) {
        uint64_t media_time = 0;
        RETURN_IF_FAILED(ReadU32OrU64(io, wide, &entry.segment_duration));
        RETURN_IF_FAILED(ReadU32OrU64(io, wide, &media_time));
        // In version 0 the media time is a signed 32-bit number: 0xFFFFFFFF is an empty edit.
        entry.media_time = wide ? static_cast<int64_t>(media_time)
                                : int64_t{static_cast<int32_t>(static_cast<uint32_t>(media_time))};
        RETURN_IF_FAILED(io->Skip(4));  // media_rate_integer, media_rate_fraction
    }
    return S_OK;
}

HRESULT BOX_UDTA::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(WriteChildren(io));
    return FinishBox(io);
}

HRESULT BOX_UDTA::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    RETURN_IF_FAILED(ReadChildren(io, body_bytes));
    return S_OK;
}

HRESULT BOX_UUID::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(io->Write(user_type));
    if (!payload.empty()) {
        RETURN_IF_FAILED(io->Write(payload));
    }
    return FinishBox(io);
}

HRESULT BOX_UUID::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    // Without this test a body under 16 bytes would make the payload size below negative and, once
    // cast, enormous. A body of exactly 16 bytes is valid and gives an empty payload; one of 40
    // gives 24.
    if (*body_bytes < std::ssize(user_type)) {
        return LOG_FAILURE(E_FAIL);
    }
    RETURN_IF_FAILED(io->Read(user_type));
    // The header's size was checked against the stream, so the payload is as large as the input.
    payload.resize(static_cast<size_t>(*body_bytes - std::ssize(user_type)));
    RETURN_IF_FAILED(io->Read(payload));
    return S_OK;
}

// The bytes are copied, so the caller's buffer need not outlive the call.
HRESULT BOX_DATA::SetData(ByteView bytes) {
    payload.assign(bytes.begin(), bytes.end());
    return S_OK;
}

HRESULT BOX_DATA::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    if (!payload.empty()) {
        RETURN_IF_FAILED(io->Write(payload));
    }
    return FinishBox(io);
}

HRESULT BOX_FREE::Write(MP4BoxIO* io) {
    static constexpr std::array<uint8_t, kZeroBlockBytes> kZeros{};
    RETURN_IF_FAILED(WriteHeader(io));
    // A negative count is treated as 0 and leaves a bare header. A count of 10000 goes out as
    // blocks of 4096, 4096 and 1808 bytes.
    for (int64_t left = std::max(count, 0); left > 0;) {
        const auto block = static_cast<size_t>(std::min<int64_t>(left, kZeroBlockBytes));
        RETURN_IF_FAILED(io->Write(ByteView(kZeros).first(block)));
        left -= static_cast<int64_t>(block);
    }
    return FinishBox(io);
}

HRESULT BOX_IODS::Write(MP4BoxIO* io) {
    bool described = true;
    const Bytes bytes = VQS::Serialise([&](VQS::BitstreamWriter& writer) {
        // The descriptor's Write stands before the && so that it runs on each call, while a
        // failure noted earlier is kept.
        described = descriptor.Write(writer, VQS_MPEG4::kMP4_IOD_Tag) && described;
    });
    // The descriptor is serialised in memory first, so one that cannot be written fails before the
    // box header is put out.
    if (!described) {
        return LOG_FAILURE(E_FAIL);
    }
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 0));
    RETURN_IF_FAILED(io->Write(bytes));
    return FinishBox(io);
}

// Covers the media boxes as well as the movie and track boxes. The table is static, so the
// returned span stays valid after the call.
std::span<const BoxMaker> MovieBoxMakers() {
    static constexpr BoxMaker kMakers[] = {
        {FourCC("ftyp"), Make<BOX_FTYP>}, {FourCC("moov"), Make<BOX_MOOV>},
        {FourCC("mvhd"), Make<BOX_MVHD>}, {FourCC("trak"), Make<BOX_TRAK>},
        {FourCC("tkhd"), Make<BOX_TKHD>}, {FourCC("edts"), Make<BOX_EDTS>},
        {FourCC("elst"), Make<BOX_ELST>}, {FourCC("mdia"), Make<BOX_MDIA>},
        {FourCC("mdhd"), Make<BOX_MDHD>}, {FourCC("hdlr"), Make<BOX_HDLR>},
        {FourCC("minf"), Make<BOX_MINF>}, {FourCC("vmhd"), Make<BOX_VMHD>},
        {FourCC("smhd"), Make<BOX_SMHD>}, {FourCC("nmhd"), Make<BOX_NMHD>},
        {FourCC("dinf"), Make<BOX_DINF>}, {FourCC("dref"), Make<BOX_DREF>},
        {FourCC("url "), Make<BOX_URL>},  {FourCC("udta"), Make<BOX_UDTA>},
        {FourCC("uuid"), Make<BOX_UUID>}, {FourCC("free"), Make<BOX_FREE>},
        {FourCC("mdat"), Make<BOX_MDAT>}, {FourCC("pasp"), Make<BOX_PASP>},
        {FourCC("wave"), Make<BOX_WAVE>}, {FourCC("tims"), Make<BOX_TIMS>},
    };
    return kMakers;
}

}  // namespace ZOLT_BOX
