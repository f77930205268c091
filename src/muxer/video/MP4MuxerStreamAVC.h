// The track of an H.264/AVC input. It learns the framing and the parameter sets from the media
// type, cuts the received bytes into NAL units (at start codes or by their length prefixes), has
// each parsed, keeps the headers as access units, forms the decoder configurations from the
// parameter sets, and flushes a GOP at the first slice of every intra picture. Samples hold the
// picture's delimiter, parameter sets, SEI and slices, each behind a 4-byte length.
#pragma once

#include <optional>

#include "muxer/video/ConfigAVC.h"
#include "muxer/video/MP4AVCDecoderConfig.h"
#include "muxer/video/MP4MuxerStreamVideo.h"
#include "muxer/video/PictureCollectorAVC.h"
#include "streamparser/h264/H264ParserConsumer.h"
#include "streamparser/h264/H264Stream.h"
#include "streamparser/h264/H264StreamDescriptor.h"

namespace ZOLTMUX {

class MP4MuxerStreamAVC : public MP4MuxerStreamVideo, public VQS_H264::H264Stream {
public:
    explicit MP4MuxerStreamAVC(MP4MuxerStreamList* owner);
    ~MP4MuxerStreamAVC() override;

    // Fails for a format block that is short, contradicts itself or carries sets that do not
    // parse; the stream is then not made.
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    // Also the reset of the parser's event-consumer face.
    void Reset() override;
    HRESULT Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start, REFERENCE_TIME stop,
                    REFERENCE_TIME media_start) override;
    HRESULT WriteSampleData(ZOLTCOMMON::MP4BoxIO* io, PendingSampleRecord* sample) override;
    HRESULT BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) override;

    bool OnSeqParSet(const VQS_H264::H264Event<VQS_H264::H264HdrSeqParSet>& event,
                     uint32_t* out) override;
    bool OnPictParSet(const VQS_H264::H264Event<VQS_H264::H264HdrPictParSet>& event,
                      uint32_t* out) override;
    bool OnSEI(const VQS_H264::H264Event<VQS_H264::H264HdrSEI>& event, uint32_t* out) override;
    bool OnSlice(const VQS_H264::H264Event<VQS_H264::H264HdrSlice>& event, uint32_t* out) override;
    bool OnAccessUnitDelimiter(const VQS_H264::H264Event<VQS_H264::H264HdrAccessUD>& event,
                               uint32_t* out) override;
    bool OnFiller(const VQS_H264::H264Event<VQS_H264::H264HdrFiller>& event,
                  uint32_t* out) override;

    const MP4AVCDecoderConfig& DecoderConfig() const { return config_; }
    const ConfigAVC& Framing() const { return framing_; }

private:
    void ParseUnit(const CutUnit& unit) override;
    size_t FindAccessUnitSplit() const override;
    void CollectPictures(const std::vector<AcessUnitBase*>& units, bool flush,
                         PictureGopBase* gop) override;
    bool HandsOnPartsOfGroups() const override { return true; }
    void KeepCollectorState(const std::vector<AcessUnitBase*>& units) override;
    void ForgetCollectorState() override { resume_.reset(); }
    // A collector that starts where the last part handed on left off, or afresh.
    void PrepareCollector(PictureCollectorAVC* collector) const;
    // Parses one NAL unit given without start code, as if it had one: the parser then takes the
    // parameter sets that a slice names.
    VQS::BaseEvent* ConsumeWithoutStartCode(int64_t position, ByteView nal_unit);

    VQS_H264::H264ParserConsumer consumer_;
    // Decides where the stream's pictures begin, and so where GOPs end.
    VQS_H264::H264StateSlices slices_;
    // Its SPS and PPS are the last ones seen.
    VQS_H264::H264StreamDescriptor descriptor_;
    ConfigAVC framing_;
    MP4AVCDecoderConfig config_;
    // A NAL unit behind a start code, reused from unit to unit.
    Bytes with_start_code_;
    // Where the collection of the group held goes on, once a part of it was handed on.
    std::optional<PictureCollectorAVC::State> resume_;
    // An SEI since the last picture's slices carried a recovery point, which ends a group as an
    // intra picture does.
    bool recovery_point_ = false;
};

}  // namespace ZOLTMUX
