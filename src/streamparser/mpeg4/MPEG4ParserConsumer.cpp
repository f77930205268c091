/*
 * Offers each unit to the header types in turn and reports the first that accepts it. State
 * carries over between calls: a layer is read with the visual object last held, a VOP with the
 * layer last stored, and GOVs and VOPs move the clock that gives display times.
 */
#include "streamparser/mpeg4/MPEG4ParserConsumer.h"

#include "streamparser/mpeg4/MPEG4StreamDescriptor.h"

namespace VQS_MPEG4 {

void MPEG4ParserConsumer::LoadVideoObjectLayer(const MPEG4StreamDescriptor& descriptor) {
    LoadVideoObjectLayer(descriptor.vol);
}

VQS::BaseEvent* MPEG4ParserConsumer::Consume(uint64_t position, ByteView unit) {
    if (user_data_.header.Parse(unit)) {
        return user_data_.Report(position, unit);
    }
    if (gov_.header.Parse(unit)) {
        clock_.OnGOV(gov_.header);
        return gov_.Report(position, unit);
    }
    if (video_object_.header.Parse(unit)) {
        return video_object_.Report(position, unit);
    }
    if (MPEG4HdrVidObjLayer::IsStartCode(unit)) {
        // A layer without a verid of its own takes that of the visual object before it (6.3.3).
        const MPEG4HdrVisObjStart* const visual =
            visual_object_.header.IsValid() ? &visual_object_.header : nullptr;
        // Parsed into a local, so a refused layer leaves the current one in place for the VOPs
        // that follow.
        MPEG4HdrVidObjLayer parsed;
        if (!parsed.Parse(unit, visual)) {
            return nullptr;
        }
        vol_.header = parsed;
        return vol_.Report(position, unit);
    }
    if (MPEG4HdrVidObjPlane::IsStartCode(unit)) {
        const int32_t parsed = vop_.header.ParseWithVOL(unit, vol_.header);
        // A VOP not coded is valid though ParseWithVOL does not answer kParsed, so it moves the
        // clock without giving an event.
        if (vop_.header.IsValid()) {
            vop_.header.displayTime = clock_.OnVop(vop_.header, vol_.header);
        }
        return parsed == MPEG4HdrVidObjPlane::kParsed ? vop_.Report(position, unit) : nullptr;
    }
    if (visual_object_.header.Parse(unit)) {
        return visual_object_.Report(position, unit);
    }
    if (sequence_.header.Parse(unit)) {
        return sequence_.Report(position, unit);
    }
    return nullptr;
}

}  // namespace VQS_MPEG4
