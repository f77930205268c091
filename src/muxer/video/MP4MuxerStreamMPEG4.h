// The track of an MPEG-4 Part 2 (ISO/IEC 14496-2) video input. It takes the first decoder
// configuration, which must hold the VOL, from the media type's format block, cuts the received
// bytes at start codes, has each unit parsed, keeps the headers in front of each VOP as the
// current decoder configuration, and flushes a GOP at every I-VOP; a long GOP is handed on in parts
// as it grows. A sample holds one VOP unit, after the GOV in front of it; the other headers are in
// no sample but in the 'mp4v' entries, one per configuration. A VOP without a time of its own is
// timed by the stream's own clock.
#pragma once

#include "muxer/video/MP4DecoderConfigMpeg4.h"
#include "muxer/video/MP4MuxerStreamVideo.h"
#include "muxer/video/PictureCollectorMPEG4.h"
#include "streamparser/mpeg4/MPEG4ParserConsumer.h"
#include "streamparser/mpeg4/MPEG4Stream.h"

namespace ZOLTMUX {

class MP4MuxerStreamMPEG4 : public MP4MuxerStreamVideo, public VQS_MPEG4::MPEG4Stream {
public:
    explicit MP4MuxerStreamMPEG4(MP4MuxerStreamList* owner);
    ~MP4MuxerStreamMPEG4() override;

    // Fails for a format block that is missing, short, contradicts itself or holds no VOL; the
    // stream is then not made.
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    // Also the reset of the parser's event-consumer face.
    void Reset() override;
    HRESULT Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start, REFERENCE_TIME stop,
                    REFERENCE_TIME media_start) override;
    // At the end of the stream the last picture lasts until the latest stop time of the input,
    // when the source gives stop times.
    HRESULT FlushPicture(bool intra, bool flush, REFERENCE_TIME time) override;
    void ShiftTimes(REFERENCE_TIME delta) override;
    HRESULT BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) override;

    bool OnUserData(const VQS_MPEG4::MPEG4Event<VQS_MPEG4::MPEG4HdrUD>& event,
                    uint32_t* out) override;
    bool OnGOV(const VQS_MPEG4::MPEG4Event<VQS_MPEG4::MPEG4HdrGOV>& event, uint32_t* out) override;
    bool OnVidObjLayer(const VQS_MPEG4::MPEG4Event<VQS_MPEG4::MPEG4HdrVidObjLayer>& event,
                       uint32_t* out) override;
    bool OnVidObjPlane(const VQS_MPEG4::MPEG4Event<VQS_MPEG4::MPEG4HdrVidObjPlane>& event,
                       uint32_t* out) override;
    bool OnVisObjSeqStart(const VQS_MPEG4::MPEG4Event<VQS_MPEG4::MPEG4HdrVisObjSeqStart>& event,
                          uint32_t* out) override;

    const MP4DecoderConfigMpeg4& DecoderConfig() const { return config_; }

private:
    void ParseUnit(const CutUnit& unit) override;
    std::unique_ptr<VQS::BaseParserSimple> CreateScanner(size_t minimum) const override;
    // A unit is complete once the next start code and the byte after it are there.
    size_t ScanMinimum() const override { return VQS::BaseParserSimple::kLeastMinimum; }
    size_t FindAccessUnitSplit() const override;
    void CollectPictures(const std::vector<AcessUnitBase*>& units, bool flush,
                         PictureGopBase* gop) override;
    bool HandsOnPartsOfGroups() const override { return true; }
    // The clock goes on from where the part handed on leaves it.
    void KeepCollectorState(const std::vector<AcessUnitBase*>& units) override;
    // A group handed on whole: the clock goes on from where its collection left it.
    void ForgetCollectorState() override { timeline_ = collected_timeline_; }

    VQS_MPEG4::MPEG4ParserConsumer consumer_;
    MP4DecoderConfigMpeg4 config_;
    // The first time of the headers since the last VOP that make no access unit (a GOV in front
    // of an I-VOP often opens the buffer): the next VOP without a time of its own takes it.
    REFERENCE_TIME header_time_ = kNoTime;
    // The latest stop time of a buffer, with the stream's time offset; kNoTime for none.
    REFERENCE_TIME last_stop_ = kNoTime;
    // The last flush found pictures.
    bool collected_ = false;
    // Times the VOPs that have none of their own: as it stands before the VOPs held.
    Mpeg4Timeline timeline_;
    // As the last collection left it, which times the VOPs held; it becomes `timeline_` only for
    // VOPs that are handed on, since the VOPs held may be collected more than once.
    Mpeg4Timeline collected_timeline_;
};

}  // namespace ZOLTMUX
