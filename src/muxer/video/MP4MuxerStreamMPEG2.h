// The track of an MPEG-2 video input (ISO/IEC 13818-2). It cuts the received bytes into
// start-code units, keeps their parsed headers as access units and flushes a GOP at every I
// picture header. Samples hold the elementary-stream bytes of one coded frame as they came, start
// codes included; the sample entry is 'mp4v' with an 'esds' of the MPEG-2 object type.
#pragma once

#include <optional>

#include "muxer/video/MP4MuxerStreamVideo.h"
#include "muxer/video/PictureCollectorMPEG2.h"
#include "streamparser/mpeg2/VESParserConsumer.h"
#include "streamparser/mpeg2/VESStream.h"
#include "streamparser/mpeg2/VESStreamDetector.h"

namespace ZOLTMUX {

class MP4MuxerStreamMPEG2 : public MP4MuxerStreamVideo, public VQS_VES::VESStream {
public:
    // objectTypeIndication of 13818-2 video, Main profile (ISO/IEC 14496-1, table 5); written
    // whatever the stream's profile.
    static constexpr uint8_t kObjectTypeMpeg2Video = 0x65;

    explicit MP4MuxerStreamMPEG2(MP4MuxerStreamList* owner);
    ~MP4MuxerStreamMPEG2() override;

    // Fails for a FORMAT_MPEG2Video block that is missing, short or contradicts itself; the
    // stream is then not made.
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    // Also the reset of the parser's event-consumer face. The current sequence header stays.
    void Reset() override;
    HRESULT BuildSampleDescription(ZOLT_BOX::BOX_TRAK* trak) override;

    bool OnSeqHdr(const VQS_VES::VESEvent<VQS_VES::VESSeqHdr>& event, uint32_t* out) override;
    bool OnSeqExt(const VQS_VES::VESEvent<VQS_VES::VESSeqExt>& event, uint32_t* out) override;
    bool OnGop(const VQS_VES::VESEvent<VQS_VES::VESGop>& event, uint32_t* out) override;
    bool OnPictureHdr(const VQS_VES::VESEvent<VQS_VES::VESPictureHdr>& event,
                      uint32_t* out) override;
    bool OnPictureCodingExt(const VQS_VES::VESEvent<VQS_VES::VESPictureCodingExt>& event,
                            uint32_t* out) override;
    bool OnSeqDisplayExt(const VQS_VES::VESEvent<VQS_VES::VESHdrSeqDisplayExt>& event,
                         uint32_t* out) override;
    bool OnUserData(const VQS_VES::VESEvent<VQS_VES::VESHdrUserData>& event,
                    uint32_t* out) override;

    // The last sequence header seen, or the media type's: the sample entry's.
    const VQS_VES::VESSeqHdr& CurrentSeqHdr() const { return detector_.seq_hdr; }

private:
    // Start codes are reported with this many bytes behind their first byte.
    static constexpr size_t kScanMinimum = 10;

    void ParseUnit(const CutUnit& unit) override;
    std::unique_ptr<VQS::BaseParserSimple> CreateScanner(size_t minimum) const override;
    size_t ScanMinimum() const override { return kScanMinimum; }
    size_t FindAccessUnitSplit() const override;
    void CollectPictures(const std::vector<AcessUnitBase*>& units, bool flush,
                         PictureGopBase* gop) override;
    bool HandsOnPartsOfGroups() const override { return true; }
    void KeepCollectorState(const std::vector<AcessUnitBase*>& units) override;
    void ForgetCollectorState() override;
    size_t SettledSplit(const PictureBase& last_settled, const PictureBase& first_held,
                        size_t split) const override;
    // A collector that starts where the last part handed on left off, or afresh.
    void PrepareCollector(PictureCollectorMPEG2* collector) const;

    // Its sequence header is the stream's current one.
    VQS_VES::VESStreamDetector detector_;
    VQS_VES::VESParserConsumer consumer_;
    // The sequence header in force at the front of the access-unit list, for the timing of a GOP
    // that brings none.
    VQS_VES::VESSeqHdr gop_seq_hdr_;
    // The one in force after the pictures collected last, which the next group starts with once
    // they are handed on.
    std::optional<VQS_VES::VESSeqHdr> collected_seq_hdr_;
    // Where the collection of the group held goes on, once a part of it was handed on.
    std::optional<PictureCollectorMPEG2::State> resume_;
    // Where the picture header that is flushing the GOP begins: the end of the GOP's last picture
    // when no other unit lies between them.
    int64_t flushing_picture_position_ = kNoPosition;
    // The second field of a frame starts no GOP.
    FieldPairing fields_;
};

}  // namespace ZOLTMUX
