/*
 * Builds a ready-to-use ES descriptor box in one pass, with fixed values for the fields it sets
 * except the object type and the stream type, which the caller picks.
 */
#include "muxer/ElementaryStreamDescriptor.h"

namespace ZOLTMUX {

namespace {

// SLConfigDescriptor predefined value "reserved for use in MP4 files" (ISO/IEC 14496-1, table 14).
constexpr uint8_t kMp4SlConfig = 2;

}  // namespace

std::unique_ptr<ZOLT_BOX::BOX_ESDS> MakeEsds(uint8_t object_type_indication,
                                             EsStreamType stream_type) {
    auto esds = std::make_unique<ZOLT_BOX::BOX_ESDS>();
    VQS_MPEG4::MPEG4DescriptorES& es = esds->descriptor;
    es.ES_ID = 0;
    es.slConfig.SetPredefined(kMp4SlConfig);
    VQS_MPEG4::MPEG4DescriptorDecoderConfig& config = es.decoderConfig;
    config.objectTypeIndication = object_type_indication;
    // The enumerators carry the raw field code, so the cast alone gives the value: kAudio is
    // stored as 0x05, kVisual as 0x04.
    config.streamType = static_cast<uint8_t>(stream_type);
    config.upStream = 0;
    config.bufferSizeDB = 0;
    config.maxBitrate = 0;
    config.avgBitrate = 0;
    config.decSpecificInfo.present = true;
    config.valid = true;
    es.valid = true;
    return esds;
}

}  // namespace ZOLTMUX
