// The common base of the video tracks. It keeps the codec stream's access units until a group of
// pictures (GOP) can be cut off, cuts the buffered bytes into units (at start codes or by length
// prefixes), flushes a GOP through the codec's picture collector and queues one sample per
// picture, and builds the track headers and the sample tables of a video track. A codec stream
// supplies its scanner, what it does with each unit, where a GOP may be cut and its collector.
#pragma once

#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "muxer/MP4MuxerStream.h"
#include "muxer/video/AccessUnit.h"
#include "muxer/video/Picture.h"
#include "streamparser/BaseConsumer.h"
#include "streamparser/BaseParser.h"

namespace ZOLT_BOX {
class BOX_MDHD;
}  // namespace ZOLT_BOX

namespace ZOLTMUX {

// In pixels.
struct VideoSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

class MP4MuxerStreamVideo : public MP4MuxerStream {
public:
    static constexpr uint32_t kTimescale = 90000;
    // For tracks whose duration would not fit 31 bits at 90 kHz (from about 6.6 hours on).
    static constexpr uint32_t kLongTrackTimescale = 900;

    MP4MuxerStreamVideo(std::string_view name, MP4MuxerStreamList* owner, CodecId codec_id);
    ~MP4MuxerStreamVideo() override;

    void Reset() override;
    // Stores the buffer and hands on every unit that it completes, cut at start codes; at the end
    // (no data) every unit up to the last byte. A unit takes the time of the buffer that begins in
    // it, so a picture takes the time of the buffer in which it begins.
    HRESULT Receive(const uint8_t* data, uint32_t length, REFERENCE_TIME start, REFERENCE_TIME stop,
                    REFERENCE_TIME media_start) override;
    // Parses what the buffer still holds, then emits the last GOP.
    HRESULT EndOfStream() override;
    // The codec's sample description, then the sample tables.
    HRESULT BuildTrack(ZOLT_BOX::BOX_TRAK* trak) override;
    // Video fragments end before a sync sample.
    bool CanStartFragmentAtAnySample() const override { return false; }
    // The access units waiting for their GOP keep times too.
    void ShiftTimes(REFERENCE_TIME delta) override;

    // A group that goes on past this many complete pictures, or past this many bytes, hands on
    // the part of it that the pictures still to come can no longer move.
    static constexpr size_t kMostHeldPictures = 48;
    static constexpr int64_t kMostHeldBytes = int64_t{4} << 20;
    // The pictures that stay held for that: no H.264 or HEVC stream shows a picture later than
    // 16 pictures that are decoded after it (max_num_reorder_frames, sps_max_num_reorder_pics),
    // and an MPEG-2 reference picture is shown after only the B pictures that follow it, which
    // encoders keep to fewer than that, so a picture decoded this many places on can never be
    // shown before one that is handed on, nor between the last one handed on and the first one
    // kept.
    static constexpr size_t kSettleDepth = 24;

    // Called at the first unit of every new picture, and with `flush` at the end: emits the GOP
    // that ends before a new intra picture, or everything collected. For a picture that is not
    // intra, which ends no GOP, it hands on the settled part of a group that has grown past its
    // bound, and answers S_FALSE when it hands on nothing.
    virtual HRESULT FlushPicture(bool intra, bool flush, REFERENCE_TIME time);
    // Queues the first `count` of the GOP's pictures in decode order, and recycles the units
    // before `split`.
    virtual HRESULT EmitSamples(PictureGopBase* gop, size_t split, size_t count);
    virtual HRESULT FillVideoTrackHeader(ZOLT_BOX::BOX_TRAK* trak, VideoSize picture,
                                         VideoSize display);
    // The sample tables from the written records; after the sample description, which sets the
    // media timescale. The coarse timescale takes over where composition offsets need it.
    HRESULT BuildVideoSampleTables(ZOLT_BOX::BOX_TRAK* trak);
    void ReleaseAccessUnits();

    const std::deque<std::unique_ptr<AcessUnitBase>>& AccessUnits() const { return units_; }

protected:
    // One unit cut from the buffer.
    struct CutUnit {
        // Of the unit's first byte: its start code, or the NAL unit behind a length prefix.
        int64_t position = 0;
        // From that byte on, to the next unit.
        ByteView bytes;
        // 3 or 4 for a unit given with its start code, 0 for one cut by its length prefix.
        uint32_t start_code_length = 0;
        REFERENCE_TIME time = kNoTime;
    };

    // Adjusts the buffer's times and appends its bytes with its start time.
    HRESULT StoreBuffer(const uint8_t* data, uint32_t length, REFERENCE_TIME start,
                        REFERENCE_TIME stop, REFERENCE_TIME media_start);
    // Cuts the buffered bytes at start codes and hands each complete unit to ParseUnit. A unit is
    // complete when the next start code has been seen, or, with `flush`, at the end of the bytes.
    HRESULT SplitAtStartCodes(bool flush);
    // Cuts NAL units behind big-endian lengths of `length_size` bytes. A length that runs past the
    // buffered bytes gives them up: the next buffer starts with a length again.
    HRESULT SplitLengthPrefixed(uint32_t length_size);

    // The codec's part.
    virtual void ParseUnit(const CutUnit& unit) = 0;
    // Finds start codes while more than `minimum` bytes follow the first byte of one.
    virtual std::unique_ptr<VQS::BaseParserSimple> CreateScanner(size_t minimum) const;
    // The scanner's margin while more bytes may come.
    virtual size_t ScanMinimum() const { return kDefaultScanMinimum; }
    // Where the GOP before a new intra picture ends in the access-unit list.
    virtual size_t FindAccessUnitSplit() const { return 0; }
    // Builds the pictures of the units into the GOP. A group whose first part was handed on is
    // collected on from the state in which that part left the collector.
    virtual void CollectPictures(const std::vector<AcessUnitBase*>& units, bool flush,
                                 PictureGopBase* gop) = 0;
    // Whether a group may be handed on in parts; the rest of the codecs hand on whole groups.
    virtual bool HandsOnPartsOfGroups() const { return false; }
    // Keeps the collector's state after `units`, the part of a group that is handed on, for the
    // rest of the group: its picture order counts and frame durations go on from there.
    virtual void KeepCollectorState(const std::vector<AcessUnitBase*>&) {}
    // A new group begins: its collection starts afresh.
    virtual void ForgetCollectorState() {}
    // How many of the first `split` units the settled pictures take, `last_settled` being the
    // last of them and `first_held` the first picture that stays held: by default the units up
    // to the last byte range of `last_settled`, as the NAL-unit codecs' pictures end there.
    virtual size_t SettledSplit(const PictureBase& last_settled, const PictureBase& first_held,
                                size_t split) const;

    // Just after the last unit of that type; the front when there is none.
    size_t SplitAfterLast(uint32_t type) const;
    // A unit parsed before the flush that its picture's first unit set off was timed on the
    // timeline as it was then: a write pass inside the flush may have moved it since (the first
    // fragment does), and the unit moves with it. `moved_before` is TimelineMoved() before the
    // flush.
    void MoveWithTimeline(AcessUnitBase* unit, REFERENCE_TIME moved_before) const {
        if (unit->time != kNoTime) {
            unit->time += TimelineMoved() - moved_before;
        }
    }

    // The bytes per NAL unit length in the samples of H.264 and HEVC tracks.
    static constexpr uint32_t kNalLengthSize = 4;
    // Narrows the parser's event of a NAL unit past its start code, gives it the unit's time and
    // hands it to the codec's handlers.
    static void HandOn(VQS::BaseEvent* event, const CutUnit& unit,
                       VQS::BaseEventConsumer* handlers);
    // Writes each byte range of the sample behind its big-endian length of kNalLengthSize bytes,
    // as H.264 and HEVC samples hold their NAL units (ISO/IEC 14496-15, 4.3.2).
    HRESULT WriteLengthPrefixed(ZOLTCOMMON::MP4BoxIO* io, PendingSampleRecord* sample);

    // Appends a unit of the event with a copy of its header; `cached` kinds are taken from the
    // unit cache when it holds one.
    template <class Header>
    AcessUnit<Header>* AddAccessUnit(uint32_t type, const VQS::BaseEvent& event,
                                     const Header& header, bool cached) {
        std::unique_ptr<AcessUnit<Header>> unit =
            cached ? cache_.Take<Header>(type) : std::make_unique<AcessUnit<Header>>(type);
        unit->SetFrom(event);
        unit->header = header;
        AcessUnit<Header>* const added = unit.get();
        units_.push_back(std::move(unit));
        return added;
    }

private:
    static constexpr size_t kDefaultScanMinimum = 32;

    // Sets the media timescale, and the media duration in it.
    void SetTimescale(ZOLT_BOX::BOX_MDHD* mdhd, uint32_t timescale) const;
    // Hands on the settled part of the group held, once it is past its bound.
    HRESULT HandOnSettledPictures();
    // Before the input has queued anything, its track starts at the first picture's time, when
    // that picture has one; an untimed input starts where its next sample time stands.
    void StartAtFirstTime(const PictureGopBase& gop);
    // The units from the front up to `split`.
    std::vector<AcessUnitBase*> UnitsBefore(size_t split) const;

    // Stream position of the next byte not yet searched for a start code.
    int64_t scan_position_ = kNoPosition;
    // A start code has been found at the parse position: the unit there is open.
    bool unit_open_ = false;
    std::unique_ptr<VQS::BaseParserSimple> scanner_;
    std::unique_ptr<VQS::BaseParserSimple> flush_scanner_;

    // In arrival order.
    std::deque<std::unique_ptr<AcessUnitBase>> units_;
    AcessUnitCashe cache_;
    // The pictures whose first slice is among the units held.
    size_t held_pictures_ = 0;
};

}  // namespace ZOLTMUX
