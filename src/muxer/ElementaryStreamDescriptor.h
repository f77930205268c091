// The `esds` box of the tracks whose sample entry carries an MPEG-4 systems ES descriptor
// (ISO/IEC 14496-14, 3.1.2): the audio entries 'mp4a' and the video entry 'mp4v' share it.
#pragma once

#include <cstdint>
#include <memory>

#include "MP4BOX/SampleEntryBoxes.h"

namespace ZOLTMUX {

// streamType of a DecoderConfigDescriptor (ISO/IEC 14496-1, table 6).
enum class EsStreamType : uint8_t {
    kVisual = 0x04,
    kAudio = 0x05,
};

// ES_ID 0 and no flags, the SLConfigDescriptor predefined for MP4 files, and a
// DecoderConfigDescriptor of that object type and stream type without buffer size or bit rates,
// whose DecoderSpecificInfo is present and still empty.
std::unique_ptr<ZOLT_BOX::BOX_ESDS> MakeEsds(uint8_t object_type_indication,
                                             EsStreamType stream_type);

}  // namespace ZOLTMUX
