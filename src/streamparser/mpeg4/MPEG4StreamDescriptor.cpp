#include "streamparser/mpeg4/MPEG4StreamDescriptor.h"

#include <vector>

#include "platform/ReferenceTime.h"
#include "streamparser/mpeg4/MPEG4Parser.h"

namespace VQS_MPEG4 {
namespace {

// Detect looks back at most this far for a VOL position in a long buffer.
constexpr size_t kScanTail = 100;
// The full walk ends at the latest with this VOP, once an I-VOP was seen.
constexpr int kVopsToRead = 4;

// A layer without a verid of its own takes that of the visual object before it (6.3.3).
class LayerReader {
public:
    // True for a VOL, which is then in `vol`; a visual object is noted for the layers after it.
    bool Read(ByteView unit, MPEG4HdrVidObjLayer* vol) {
        if (MPEG4HdrVisObjStart::IsStartCode(unit)) {
            visual_.Parse(unit);
            return false;
        }
        return vol->Parse(unit, visual_.IsValid() ? &visual_ : nullptr);
    }

private:
    MPEG4HdrVisObjStart visual_;
};

int64_t Increment(ByteView unit, const MPEG4HdrVidObjLayer& vol, bool* is_vop) {
    MPEG4HdrVidObjPlane vop;
    *is_vop = vop.ParseWithVOL(unit, vol) == MPEG4HdrVidObjPlane::kParsed;
    return vop.vop_time_increment;
}

}  // namespace

MPEG4StreamDescriptor::MPEG4StreamDescriptor(const MPEG4StreamDescriptor& other)
    : BaseStreamDescriptor(other) {
    CopyRecords(other);
}

MPEG4StreamDescriptor& MPEG4StreamDescriptor::operator=(const MPEG4StreamDescriptor& other) {
    BaseStreamDescriptor::operator=(other);
    CopyRecords(other);
    return *this;
}

void MPEG4StreamDescriptor::CopyRecords(const MPEG4StreamDescriptor& other) {
    vol = other.vol;
    frameDuration = other.frameDuration;
}

std::unique_ptr<VQS::BaseStreamDescriptor> MPEG4StreamDescriptor::Clone() const {
    return std::make_unique<MPEG4StreamDescriptor>(*this);
}

ByteView MPEG4StreamDescriptor::FindVideoObjectLayer(ByteView data, MPEG4HdrVidObjLayer* vol) {
    LayerReader reader;
    MPEG4Parser parser;
    for (const ByteView unit : VQS::CutUnits(parser, data)) {
        if (reader.Read(unit, vol)) {
            return unit;
        }
    }
    return {};
}

bool MPEG4StreamDescriptor::Detect(ByteView data, bool full) {
    frameDuration = kDefaultFrameDuration;
    vol_position_ = data.size() > kScanTail ? data.data() + data.size() - kScanTail : data.data();
    vol = MPEG4HdrVidObjLayer{};

    MPEG4Parser parser;
    const std::vector<ByteView> units = VQS::CutUnits(parser, data);
    LayerReader reader;
    size_t at = 0;
    while (at < units.size() && !reader.Read(units[at], &vol)) {
        ++at;
    }
    // The layer's end is known only from the start code after it.
    if (at + 1 >= units.size()) {
        return false;
    }
    vol_position_ = units[at].data();
    SetBlob(units[at]);
    if (!full) {
        valid_ = true;
        return true;
    }

    bool intra_seen = false;
    int vops = 0;
    for (size_t i = at + 1; i < units.size(); ++i) {
        const ByteView unit = units[i];
        MPEG4HdrVidObjLayer layer;
        if (MPEG4HdrUD::IsStartCode(unit) || MPEG4HdrGOV::IsStartCode(unit)) {
            continue;
        }
        if (reader.Read(unit, &layer)) {
            vol = layer;
            continue;
        }
        MPEG4HdrVidObjPlane vop;
        if (vop.ParseWithVOL(unit, vol) != MPEG4HdrVidObjPlane::kParsed) {
            continue;
        }
        ++vops;
        if (vop.codingType == kVopI) {
            if (intra_seen) {
                return true;
            }
            intra_seen = true;
            valid_ = true;
            if (i + 1 == units.size()) {
                return true;
            }
            // The increments of the VOPs that follow; a negative step may be a B-VOP, so the
            // one after it is tried.
            bool is_vop = false;
            const int64_t next = Increment(units[i + 1], vol, &is_vop);
            int64_t step = is_vop ? next - vop.vop_time_increment : 0;
            if (is_vop && step < 0 && i + 2 < units.size()) {
                const int64_t after = Increment(units[i + 2], vol, &is_vop);
                step = is_vop ? after - next : step;
            }
            if (step > 0) {
                frameDuration = static_cast<uint32_t>(kUnitsPerSecond /
                                                      vol.vop_time_increment_resolution * step);
            }
        }
        if (intra_seen && vops >= kVopsToRead) {
            return true;
        }
    }
    return false;
}

}  // namespace VQS_MPEG4
