// The decoder configurations of an MPEG-4 Part 2 track: the header bytes (visual object
// sequence, visual object, video object layer, user data) in front of its VOPs, numbered as they
// change, with the media type's headers as the first. Each becomes an 'mp4v' sample entry whose
// size is that of the VOL it holds.
#pragma once

#include "muxer/video/MP4DecoderConfigBase.h"
#include "platform/MediaType.h"
#include "streamparser/mpeg4/MPEG4StreamDescriptor.h"

namespace ZOLTMUX {

class MP4DecoderConfigMpeg4 : public MP4DecoderConfigBase {
public:
    // Added behind the media type's headers: a start code that ends the last of them.
    static constexpr uint8_t kEndingStartCode[] = {0x00, 0x00, 0x01, 0x00};

    MP4DecoderConfigMpeg4() : MP4DecoderConfigBase(1) {}

    // Makes the format block's headers, with kEndingStartCode, the first configuration. E_FAIL
    // for a block that is missing, short or contradicts itself, or that holds no VOL.
    HRESULT LoadFromMediaType(const AM_MEDIA_TYPE* type);
    // One entry per configuration, in number order; a configuration without a VOL takes the size
    // of the one before it, or the default size.
    HRESULT CreateSampleEntries(ZOLT_BOX::BOX_STSD* stsd) const;

    // Its VOL is the track's current one.
    VQS_MPEG4::MPEG4StreamDescriptor descriptor;
    uint32_t default_width = 0;
    uint32_t default_height = 0;
};

}  // namespace ZOLTMUX
