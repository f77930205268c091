// What a video stream keeps of each parsed unit until its group of pictures is cut off: a copy of
// the header (the parser's own is overwritten by the next unit) with the unit's place, size, time
// and decoder configuration. A picture collector walks the units by double dispatch on the header
// type, and the stream's unit cache takes the frequent kinds back for reuse.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "platform/ReferenceTime.h"
#include "streamparser/BaseEvent.h"

namespace VQS_H264 {
class H264HdrAccessUD;
class H264HdrSeqParSet;
class H264HdrPictParSet;
class H264HdrSlice;
class H264HdrSEI;
class H264HdrFiller;
}  // namespace VQS_H264

namespace VQS_VES {
class VESSeqHdr;
class VESSeqExt;
class VESHdrSeqDisplayExt;
class VESPictureHdr;
class VESPictureCodingExt;
class VESHdrUserData;
class VESGop;
}  // namespace VQS_VES

namespace VQS_MPEG4 {
class MPEG4HdrVisObjSeqStart;
class MPEG4HdrVidObjLayer;
class MPEG4HdrVidObjPlane;
class MPEG4HdrUD;
class MPEG4HdrGOV;
}  // namespace VQS_MPEG4

namespace VQS_HEVC {
class HEVCHdrVPS;
class HEVCHdrSPS;
class HEVCHdrPPS;
class HEVCHdrSlice;
class HEVCHdrAccessUD;
class HEVCHdrSEI;
}  // namespace VQS_HEVC

namespace ZOLTMUX {

// The kinds of access unit. The numbers are fixed: caches are keyed by them.
enum AccessUnitType : uint32_t {
    kUnitOther = 0,
    kUnitH264AccessUD = 1,
    kUnitH264SeqParSet = 2,
    kUnitH264PictParSet = 3,
    kUnitH264Slice = 4,
    kUnitH264SEI = 5,
    kUnitH264Filler = 6,
    kUnitVESSeqHdr = 7,
    kUnitVESSeqExt = 8,
    kUnitVESSeqDisplayExt = 9,
    kUnitVESPictureHdr = 10,
    kUnitVESPictureCodingExt = 11,
    kUnitVESUserData = 12,
    kUnitVESGop = 13,
    kUnitMPEG4VisObjSeqStart = 14,
    kUnitMPEG4VidObjLayer = 16,
    kUnitMPEG4VidObjPlane = 17,
    kUnitMPEG4UserData = 18,
    kUnitMPEG4GOV = 19,
    kUnitHEVCVPS = 20,
    kUnitHEVCSPS = 21,
    kUnitHEVCPPS = 22,
    kUnitHEVCSlice = 23,
    kUnitHEVCAccessUD = 24,
    kUnitHEVCSEI = 25,
};

class AcessUnitVisitor;
template <class Header>
class AcessUnit;

class AcessUnitBase {
public:
    AcessUnitBase() = default;
    AcessUnitBase(int64_t position, uint32_t type, uint32_t size, REFERENCE_TIME time)
        : position(position), size(size), time(time), type(type) {}
    virtual ~AcessUnitBase() = default;

    AcessUnitBase(const AcessUnitBase&) = delete;
    AcessUnitBase& operator=(const AcessUnitBase&) = delete;

    virtual void Accept(AcessUnitVisitor* visitor);

    // Takes the event's place, size and time.
    void SetFrom(const VQS::BaseEvent& event) {
        position = static_cast<int64_t>(event.GetPosition());
        size = static_cast<uint32_t>(event.GetSize());
        time = event.time;
    }

    // For H.264 and HEVC the NAL header byte, past the start code or length prefix; for MPEG-2
    // and MPEG-4 Part 2 the first byte of the start code.
    int64_t position = 0;
    // From `position`: H.264 and HEVC without the start code, the others with it.
    uint32_t size = 0;
    REFERENCE_TIME time = kNoTime;
    uint32_t type = kUnitOther;
    // The sample-description number; only that of the unit opening a picture is read.
    uint32_t decoder_config_index = 1;
};

// A collector overrides the slots of the units it uses; units reaching another slot are left out
// of its pictures.
class AcessUnitVisitor {
public:
    virtual ~AcessUnitVisitor() = default;

    virtual void VisitHEVCHdrSEI(AcessUnit<VQS_HEVC::HEVCHdrSEI>*) {}
    virtual void VisitHEVCHdrAccessUD(AcessUnit<VQS_HEVC::HEVCHdrAccessUD>*) {}
    virtual void VisitHEVCHdrSlice(AcessUnit<VQS_HEVC::HEVCHdrSlice>*) {}
    virtual void VisitHEVCHdrPPS(AcessUnit<VQS_HEVC::HEVCHdrPPS>*) {}
    virtual void VisitHEVCHdrSPS(AcessUnit<VQS_HEVC::HEVCHdrSPS>*) {}
    virtual void VisitHEVCHdrVPS(AcessUnit<VQS_HEVC::HEVCHdrVPS>*) {}
    virtual void VisitMPEG4HdrVidObjLayer(AcessUnit<VQS_MPEG4::MPEG4HdrVidObjLayer>*) {}
    virtual void VisitMPEG4HdrVidObjPlane(AcessUnit<VQS_MPEG4::MPEG4HdrVidObjPlane>*) {}
    // No unit calls it; the MPEG-4 Part 2 collector uses it for its own units.
    virtual void VisitMPEG4HdrOther(AcessUnitBase*) {}
    virtual void VisitMPEG4HdrVisObjSeqStart(AcessUnit<VQS_MPEG4::MPEG4HdrVisObjSeqStart>*) {}
    virtual void VisitVESSeqHdr(AcessUnit<VQS_VES::VESSeqHdr>*) {}
    virtual void VisitVESSeqExt(AcessUnit<VQS_VES::VESSeqExt>*) {}
    virtual void VisitVESGop(AcessUnit<VQS_VES::VESGop>*) {}
    virtual void VisitVESPictureHdr(AcessUnit<VQS_VES::VESPictureHdr>*) {}
    virtual void VisitVESPictureCodingExt(AcessUnit<VQS_VES::VESPictureCodingExt>*) {}
    virtual void VisitH264HdrAccessUD(AcessUnit<VQS_H264::H264HdrAccessUD>*) {}
    virtual void VisitH264HdrSlice(AcessUnit<VQS_H264::H264HdrSlice>*) {}
    virtual void VisitH264HdrSEI(AcessUnit<VQS_H264::H264HdrSEI>*) {}
    virtual void VisitH264HdrPictParSet(AcessUnit<VQS_H264::H264HdrPictParSet>*) {}
    virtual void VisitH264HdrSeqParSet(AcessUnit<VQS_H264::H264HdrSeqParSet>*) {}
    // Filler data, MPEG-2 display extensions and user data, MPEG-4 user data and GOV headers.
    virtual void VisitOther(AcessUnitBase*) {}
};

inline void AcessUnitBase::Accept(AcessUnitVisitor* visitor) {
    visitor->VisitOther(this);
}

// Which visitor slot a header's units reach; headers without an entry reach VisitOther.
template <class Header>
struct VisitorSlot;

#define ZOLTMUX_VISITOR_SLOT(header, slot)                      \
    template <>                                                 \
    struct VisitorSlot<header> {                                \
        static constexpr auto kVisit = &AcessUnitVisitor::slot; \
    }

ZOLTMUX_VISITOR_SLOT(VQS_HEVC::HEVCHdrSEI, VisitHEVCHdrSEI);
ZOLTMUX_VISITOR_SLOT(VQS_HEVC::HEVCHdrAccessUD, VisitHEVCHdrAccessUD);
ZOLTMUX_VISITOR_SLOT(VQS_HEVC::HEVCHdrSlice, VisitHEVCHdrSlice);
ZOLTMUX_VISITOR_SLOT(VQS_HEVC::HEVCHdrPPS, VisitHEVCHdrPPS);
ZOLTMUX_VISITOR_SLOT(VQS_HEVC::HEVCHdrSPS, VisitHEVCHdrSPS);
ZOLTMUX_VISITOR_SLOT(VQS_HEVC::HEVCHdrVPS, VisitHEVCHdrVPS);
ZOLTMUX_VISITOR_SLOT(VQS_MPEG4::MPEG4HdrVidObjLayer, VisitMPEG4HdrVidObjLayer);
ZOLTMUX_VISITOR_SLOT(VQS_MPEG4::MPEG4HdrVidObjPlane, VisitMPEG4HdrVidObjPlane);
ZOLTMUX_VISITOR_SLOT(VQS_MPEG4::MPEG4HdrVisObjSeqStart, VisitMPEG4HdrVisObjSeqStart);
ZOLTMUX_VISITOR_SLOT(VQS_VES::VESSeqHdr, VisitVESSeqHdr);
ZOLTMUX_VISITOR_SLOT(VQS_VES::VESSeqExt, VisitVESSeqExt);
ZOLTMUX_VISITOR_SLOT(VQS_VES::VESGop, VisitVESGop);
ZOLTMUX_VISITOR_SLOT(VQS_VES::VESPictureHdr, VisitVESPictureHdr);
ZOLTMUX_VISITOR_SLOT(VQS_VES::VESPictureCodingExt, VisitVESPictureCodingExt);
ZOLTMUX_VISITOR_SLOT(VQS_H264::H264HdrAccessUD, VisitH264HdrAccessUD);
ZOLTMUX_VISITOR_SLOT(VQS_H264::H264HdrSlice, VisitH264HdrSlice);
ZOLTMUX_VISITOR_SLOT(VQS_H264::H264HdrSEI, VisitH264HdrSEI);
ZOLTMUX_VISITOR_SLOT(VQS_H264::H264HdrPictParSet, VisitH264HdrPictParSet);
ZOLTMUX_VISITOR_SLOT(VQS_H264::H264HdrSeqParSet, VisitH264HdrSeqParSet);

#undef ZOLTMUX_VISITOR_SLOT

template <class Header>
class AcessUnit final : public AcessUnitBase {
public:
    // For a unit whose fields the caller fills in (the kinds taken from the cache).
    explicit AcessUnit(uint32_t unit_type) { type = unit_type; }
    AcessUnit(uint32_t unit_type, const VQS::BaseEvent& event, const Header& parsed)
        : header(parsed) {
        type = unit_type;
        SetFrom(event);
    }

    void Accept(AcessUnitVisitor* visitor) override {
        if constexpr (requires { VisitorSlot<Header>::kVisit; }) {
            (visitor->*VisitorSlot<Header>::kVisit)(this);
        } else {
            visitor->VisitOther(this);
        }
    }

    Header header;
};

// Consumed units, kept by kind for reuse, oldest first. The frequent kinds carry large header
// copies (an H.264 SEI copy is kilobytes), so reusing them saves an allocation per unit.
class AcessUnitCashe {
public:
    // Caps what a kind that is never taken back can pile up.
    static constexpr size_t kMaxUnitsPerKind = 1001;

    virtual ~AcessUnitCashe() = default;

    // Deletes the unit when its kind's list is full.
    void Put(std::unique_ptr<AcessUnitBase> unit);
    // The oldest unit of that kind, or null.
    std::unique_ptr<AcessUnitBase> Get(uint32_t type);
    void Clear() { lists_.clear(); }

    // A unit of the kind to refill: the oldest cached one when it has that header, or a new one.
    template <class Header>
    std::unique_ptr<AcessUnit<Header>> Take(uint32_t type) {
        std::unique_ptr<AcessUnitBase> unit = Get(type);
        if (dynamic_cast<AcessUnit<Header>*>(unit.get()) != nullptr) {
            return std::unique_ptr<AcessUnit<Header>>(
                static_cast<AcessUnit<Header>*>(unit.release()));
        }
        return std::make_unique<AcessUnit<Header>>(type);
    }

private:
    std::map<uint32_t, std::deque<std::unique_ptr<AcessUnitBase>>> lists_;
};

}  // namespace ZOLTMUX
