// The decoder configurations of an HEVC track. It keeps the video, sequence and picture parameter
// sets of the stream by id; the sets current when a picture's first slice arrives form its
// configuration, which becomes one 'hvc1' sample entry with an 'hvcC' box (ISO/IEC 14496-15,
// 8.4.1). The samples carry no parameter sets, so every change of a set that a picture may use
// gives it an entry of its own; sets that return to an earlier state take that state's entry.
#pragma once

#include <array>
#include <map>

#include "muxer/video/MP4DecoderConfigBase.h"
#include "streamparser/hevc/HEVCHeaders.h"

namespace ZOLT_BOX {
class BOX_STSD;
}

namespace ZOLTMUX {

class MP4DecoderConfigHEVC : public MP4DecoderConfigBase {
public:
    enum Kind : size_t { kVideoParSet = 0, kSeqParSet = 1, kPictParSet = 2, kKinds = 3 };

    // An hvcC array holds each NAL unit behind a 16-bit length.
    static constexpr size_t kMaxSetSize = 0xFFFF;

    MP4DecoderConfigHEVC() : MP4DecoderConfigBase(kKinds) {}

    void Reset() override;

    // One parameter-set NAL unit of the stream, without start code, with its id. It replaces the
    // set of that id; a repeat of it changes nothing.
    void AddVPS(ByteView nal_unit, uint32_t video_parameter_set_id);
    void AddSPS(ByteView nal_unit, uint32_t seq_parameter_set_id);
    void AddPPS(ByteView nal_unit, uint32_t pic_parameter_set_id);

    // The number of the configuration of the sets now current, for a picture whose slices use
    // that SPS; 0 while no set is known.
    uint32_t GetCurrentIndex(uint32_t seq_parameter_set_id);

    // One 'hvc1' entry per configuration (only the first when `only_first`), in number order,
    // so that entry n is configuration n. Each carries the profile, level, format and cropped
    // picture size of its own SPS.
    HRESULT CreateSampleEntries(ZOLT_BOX::BOX_STSD* stsd, bool only_first) const;
    // The SPS of the first configuration, which the track starts with. False when there is none,
    // or it does not parse.
    bool FirstSeqParSet(VQS_HEVC::HEVCHdrSPS* sps) const;

private:
    void AddSet(Kind kind, ByteView nal_unit, uint32_t id);

    // By kind, the store position of the current set of each id.
    std::array<std::map<uint32_t, uint32_t>, kKinds> current_;
    // Whether the current sets may differ from those of `current_number_`.
    bool changed_ = true;
    uint32_t current_number_ = 0;
    uint32_t current_sps_id_ = 0;
};

}  // namespace ZOLTMUX
