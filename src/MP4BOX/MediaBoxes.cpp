/*
 * Builds, writes and reads the boxes that describe a track's media. Each Write puts out a header,
 * then the fields or children, then calls FinishBox, which has to come last because the box's
 * length is known only then. Containers read all their children first and then look up the ones
 * they keep pointers to. Boxes with fixed fields check the bytes left before reading them.
 */
#include "MP4BOX/MediaBoxes.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "MP4BOX/BoxFields.h"
#include "MP4BOX/SampleTableBoxes.h"

#include "logging/Failure.h"

namespace ZOLT_BOX {
namespace {

// The handler types and the names written with them, the terminating zero included.
struct Handler {
    BOX_HDLR::Kind kind;
    uint32_t handler_type;
    std::string_view name;
};

// The explicit lengths take in the literal's zero, which a plain string_view would leave out: "ISO
// Video Handler" is 17 characters and is written as 18 bytes. There is no row for kText, so that
// kind can be read but not written.
constexpr Handler kHandlers[] = {
    {BOX_HDLR::kVideo, FourCC("vide"), {"ISO Video Handler", 18}},
    {BOX_HDLR::kSound, FourCC("soun"), {"ISO Audio Handler", 18}},
    {BOX_HDLR::kHint, FourCC("hint"), {"hint", 5}},
    {BOX_HDLR::kObjectDescriptor, FourCC("iodt"), {"iodt", 5}},
};

// The kinds that reading tells apart; every other handler type reads as video.
constexpr std::pair<uint32_t, BOX_HDLR::Kind> kReadKinds[] = {
    {FourCC("hint"), BOX_HDLR::kHint},
    {FourCC("soun"), BOX_HDLR::kSound},
    {FourCC("iodt"), BOX_HDLR::kObjectDescriptor},
    {FourCC("text"), BOX_HDLR::kText},
};

}  // namespace

// Creates the three children and then has minf build its own; the pointers refer to boxes held in
// the child list.
HRESULT BOX_MDIA::Init() {
    mdhd = AddChild<BOX_MDHD>();
    hdlr = AddChild<BOX_HDLR>();
    minf = AddChild<BOX_MINF>();
    RETURN_IF_FAILED(minf->Init());
    return S_OK;
}

HRESULT BOX_MDIA::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(WriteChildren(io));
    return FinishBox(io);
}

HRESULT BOX_MDIA::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    RETURN_IF_FAILED(ReadChildren(io, body_bytes));
    // Looked up by type once all children are read, so their order in the file does not matter.
    mdhd = FindChild<BOX_MDHD>(FourCC("mdhd"));
    hdlr = FindChild<BOX_HDLR>(FourCC("hdlr"));
    minf = FindChild<BOX_MINF>(FourCC("minf"));
    return S_OK;
}

HRESULT BOX_MDHD::Write(MP4BoxIO* io) {
    // One version governs the width of both times and the duration, so a duration that needs 64
    // bits widens all three.
    const uint8_t version = VersionForDuration(duration);
    // Taken once, so that both times written are equal.
    const uint64_t now = HeaderTimeNow();
    RETURN_IF_FAILED(WriteFullHeader(io, version, 0));
    RETURN_IF_FAILED(WriteU32OrU64(io, version, now));  // creation_time
    RETURN_IF_FAILED(WriteU32OrU64(io, version, now));  // modification_time
    RETURN_IF_FAILED(io->WriteU32(timescale));
    RETURN_IF_FAILED(WriteU32OrU64(io, version, static_cast<uint64_t>(duration)));
    RETURN_IF_FAILED(io->WriteU16(language));
    RETURN_IF_FAILED(io->WriteU16(0));  // pre_defined
    return FinishBox(io);
}

HRESULT BOX_MDHD::ReadBody(MP4BoxIO* io, int64_t*) {
    uint8_t version = 0;
    RETURN_IF_FAILED(ReadFullHeader(io, &version, &flags, 0xFF));
    const bool wide = version == 1;
    // The bytes after version and flags: two times, timescale, duration, language and pre_defined.
    // That is 8+8+4+8+2+2 = 32 in version 1 and 4+4+4+4+2+2 = 20 otherwise.
    RETURN_IF_FAILED(CheckFits(BytesLeft(io), wide ? 32 : 20));
    RETURN_IF_FAILED(io->Skip(wide ? 16 : 8));  // creation_time, modification_time
    RETURN_IF_FAILED(io->ReadU32(&timescale));
    uint64_t read_duration = 0;
    RETURN_IF_FAILED(ReadU32OrU64(io, wide, &read_duration));
    duration = static_cast<int64_t>(read_duration);
    // The two pre_defined bytes behind the language are counted in the check above but not read
    // here.
    RETURN_IF_FAILED(io->ReadU16(&language));
    return S_OK;
}

HRESULT BOX_HDLR::Write(MP4BoxIO* io) {
    // Looked up before the header is written, so a kind without a row fails with nothing put into
    // the stream.
    const auto* const handler = std::ranges::find(kHandlers, kind, &Handler::kind);
    if (handler == std::end(kHandlers)) {
        return LOG_FAILURE(E_INVALIDARG);
    }
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 0));
    RETURN_IF_FAILED(io->WriteU32(0));  // pre_defined
    RETURN_IF_FAILED(io->WriteU32(handler->handler_type));
    for (int i = 0; i < 3; ++i) {
        RETURN_IF_FAILED(io->WriteU32(0));  // reserved
    }
    const auto* const name = reinterpret_cast<const uint8_t*>(handler->name.data());
    RETURN_IF_FAILED(io->Write(ByteView(name, handler->name.size())));
    return FinishBox(io);
}

HRESULT BOX_HDLR::ReadBody(MP4BoxIO* io, int64_t*) {
    uint8_t version = 0;
    RETURN_IF_FAILED(ReadFullHeader(io, &version, &flags, 0));
    // Covers just pre_defined and handler_type; the reserved words and the name are not read, so a
    // box with an odd or missing name is still accepted.
    RETURN_IF_FAILED(CheckFits(BytesLeft(io), 8));
    RETURN_IF_FAILED(io->Skip(4));  // pre_defined
    uint32_t handler_type = 0;
    RETURN_IF_FAILED(io->ReadU32(&handler_type));
    const auto* const found =
        std::ranges::find(kReadKinds, handler_type, &std::pair<uint32_t, Kind>::first);
    kind = found == std::end(kReadKinds) ? kVideo : found->second;
    return S_OK;
}

// Creates no media header: vmhd, smhd or nmhd depends on the kind of track and is not chosen here.
// The dinf needs no pointer, since its content is fixed.
HRESULT BOX_MINF::Init() {
    AddChild<BOX_DINF>();
    stbl = AddChild<BOX_STBL>();
    RETURN_IF_FAILED(stbl->Init());
    return S_OK;
}

HRESULT BOX_MINF::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    RETURN_IF_FAILED(WriteChildren(io));
    return FinishBox(io);
}

HRESULT BOX_MINF::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    RETURN_IF_FAILED(ReadChildren(io, body_bytes));
    vmhd = FindChild<BOX_VMHD>(FourCC("vmhd"));
    smhd = FindChild<BOX_SMHD>(FourCC("smhd"));
    nmhd = FindChild<BOX_NMHD>(FourCC("nmhd"));
    stbl = FindChild<BOX_STBL>(FourCC("stbl"));
    return S_OK;
}

HRESULT BOX_VMHD::Write(MP4BoxIO* io) {
    // Flags 1 as the standard requires of this box.
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 1));
    RETURN_IF_FAILED(io->WriteU16(0));  // graphicsmode: copy
    for (int i = 0; i < 3; ++i) {
        RETURN_IF_FAILED(io->WriteU16(0));  // opcolor
    }
    return FinishBox(io);
}

HRESULT BOX_SMHD::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 0));
    RETURN_IF_FAILED(io->WriteU16(0));  // balance: centre
    RETURN_IF_FAILED(io->WriteU16(0));  // reserved
    return FinishBox(io);
}

HRESULT BOX_NMHD::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 0));
    return FinishBox(io);
}

// The content is the same for every track, so the dref is made on the stack while writing and
// never joins the child list. It is finished before this box is, so the outer size includes it.
// With compact headers the sizes are 12 for the url, 12+4+12 = 28 for the dref and 8+28 = 36 here.
HRESULT BOX_DINF::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteHeader(io));
    BOX_DREF dref;
    RETURN_IF_FAILED(dref.Write(io));
    return FinishBox(io);
}

HRESULT BOX_DREF::Write(MP4BoxIO* io) {
    RETURN_IF_FAILED(WriteFullHeader(io, 0, 0));
    // Must match the number of entries written below, the single url.
    RETURN_IF_FAILED(io->WriteU32(1));  // entry_count
    BOX_URL url;
    RETURN_IF_FAILED(url.Write(io));
    return FinishBox(io);
}

HRESULT BOX_URL::Write(MP4BoxIO* io) {
    // A self-contained entry has no location string.
    RETURN_IF_FAILED(WriteFullHeader(io, 0, kSelfContained));
    return FinishBox(io);
}

HRESULT BOX_PASP::ReadBody(MP4BoxIO* io, int64_t*) {
    // Tested for both fields at once, so a short box changes neither. The values are stored as
    // found, zeros included.
    RETURN_IF_FAILED(CheckFits(BytesLeft(io), 8));
    RETURN_IF_FAILED(io->ReadU32(&hSpacing));
    RETURN_IF_FAILED(io->ReadU32(&vSpacing));
    return S_OK;
}

// Keeps no pointers of its own; the children are reached through the child list.
HRESULT BOX_WAVE::ReadBody(MP4BoxIO* io, int64_t* body_bytes) {
    RETURN_IF_FAILED(ReadChildren(io, body_bytes));
    return S_OK;
}

HRESULT BOX_TIMS::ReadBody(MP4BoxIO* io, int64_t*) {
    RETURN_IF_FAILED(CheckFits(BytesLeft(io), 4));
    RETURN_IF_FAILED(io->ReadU32(&timescale));
    return S_OK;
}

}  // namespace ZOLT_BOX
