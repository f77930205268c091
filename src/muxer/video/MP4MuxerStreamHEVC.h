// The track of an H.265/HEVC input, an Annex B byte stream. It cuts the received bytes into NAL
// units at start codes, has each parsed, keeps the headers as access units, hands the parameter
// sets to the decoder configurations and flushes a GOP at the first slice segment of every intra
// picture. Samples hold the picture's delimiter, SEI and slice segments, each behind a 4-byte
// length; the parameter sets live in the 'hvc1' sample entries.
#pragma once

#include <optional>

#include "muxer/video/MP4DecoderConfigHEVC.h"
#include "muxer/video/MP4MuxerStreamVideo.h"
#include "muxer/video/PictureCollectorHEVC.h"
#include "streamparser/hevc/HEVCDescriptor.h"
#include "streamparser/hevc/HEVCParserConsumer.h"
#include "streamparser/hevc/HEVCStream.h"

namespace ZOLTMUX {

class MP4MuxerStreamHEVC : public MP4MuxerStreamVideo, public VQS_HEVC::HEVCStream {
public:
    explicit MP4MuxerStreamHEVC(MP4MuxerStreamList* owner);
    ~MP4MuxerStreamHEVC() override;

    // The media type carries nothing that the stream needs; it starts the configurations afresh.
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    // Also the reset of the parser's event-consumer face.
    void Reset() override;
    HRESULT WriteSampleData(ZOLTCOMMON::MP4BoxIO* io, PendingSampleRecord* sample) override;
    HRESULT BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) override;

    bool OnVPS(const VQS_HEVC::HEVCEvent<VQS_HEVC::HEVCHdrVPS>& event, uint32_t* out) override;
    bool OnSPS(const VQS_HEVC::HEVCEvent<VQS_HEVC::HEVCHdrSPS>& event, uint32_t* out) override;
    bool OnPPS(const VQS_HEVC::HEVCEvent<VQS_HEVC::HEVCHdrPPS>& event, uint32_t* out) override;
    bool OnSlice(const VQS_HEVC::HEVCEvent<VQS_HEVC::HEVCHdrSlice>& event, uint32_t* out) override;
    bool OnAccessUnitDelimiter(const VQS_HEVC::HEVCEvent<VQS_HEVC::HEVCHdrAccessUD>& event,
                               uint32_t* out) override;
    bool OnSEI(const VQS_HEVC::HEVCEvent<VQS_HEVC::HEVCHdrSEI>& event, uint32_t* out) override;

    const MP4DecoderConfigHEVC& DecoderConfig() const { return config_; }

private:
    void ParseUnit(const CutUnit& unit) override;
    // Behind the last slice segment and the suffix SEI units that follow it.
    size_t FindAccessUnitSplit() const override;
    void CollectPictures(const std::vector<AcessUnitBase*>& units, bool flush,
                         PictureGopBase* gop) override;
    bool HandsOnPartsOfGroups() const override { return true; }
    void KeepCollectorState(const std::vector<AcessUnitBase*>& units) override;
    void ForgetCollectorState() override { resume_.reset(); }
    // A collector that starts where the last part handed on left off, or afresh.
    void PrepareCollector(PictureCollectorHEVC* collector) const;
    // The SPS of the PPS that the slice names; null when the consumer has none.
    const VQS_HEVC::HEVCHdrSPS* ActiveSps(const VQS_HEVC::HEVCHdrSlice& slice) const;

    VQS_HEVC::HEVCParserConsumer consumer_;
    // Decides where the stream's pictures begin, and so where GOPs end.
    VQS_HEVC::HEVCStateSlices slices_;
    // Its sets are the last ones seen.
    VQS_HEVC::HEVCDescriptor descriptor_;
    MP4DecoderConfigHEVC config_;
    // The SPS of the GOP that is being collected, whose timing its pictures take when it holds
    // no SPS of its own.
    VQS_HEVC::HEVCHdrSPS gop_sps_;
    // Where the collection of the group held goes on, once a part of it was handed on.
    std::optional<PictureCollectorHEVC::State> resume_;
    // A prefix SEI since the last picture's slice segments carried a recovery point, which ends a
    // group as an intra picture does.
    bool recovery_point_ = false;
};

}  // namespace ZOLTMUX
