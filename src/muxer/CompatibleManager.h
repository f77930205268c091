// Adapts a plain file to a family of players, as the "Compatibility" setting chooses: the brands
// of the file-type box, and the extra boxes that iPod and PSP players look for. The writer calls it
// at fixed points while it writes a file; a mode that an operation does not concern makes it do
// nothing.
#pragma once

#include <cstdint>

#include "MP4BOX/MP4BoxIO.h"
#include "muxer/WriterSettings.h"
#include "platform/Bytes.h"
#include "platform/Clock.h"

class MP4MuxerStreamList;

namespace ZOLT_BOX {
class BOX_FTYP;
class BOX_MOOV;
}  // namespace ZOLT_BOX

namespace ZOLTMUX {

// The values of the PSP profile box and the metadata entries of the PSP movie metadata box.
class CompatibleManager_SonyPSP {
public:
    // The creation date is taken now, once for the object's life.
    explicit CompatibleManager_SonyPSP(const platform::Clock& clock);
    virtual ~CompatibleManager_SonyPSP() = default;

    // The 124-byte payload of the profile box, with the values known so far.
    Bytes BuildProfile() const;
    // The payload of the movie's metadata box: a fixed entry, then encoder, title and date.
    Bytes WriteMtdt() const;

    // 'mpg4' or 'avc ' once the brands are set.
    uint32_t video_codec = 0;
    uint16_t video_width = 0;
    uint16_t video_height = 0;
    uint32_t audio_track_id = 0;
    uint32_t video_track_id = 0;
    uint32_t video_frame_rate = 0;
    uint32_t audio_sample_rate = 0;

    Bytes encoder;
    Bytes title;
    Bytes creation_date;
};

class CompatibleManager {
public:
    explicit CompatibleManager(const platform::Clock& clock = platform::SystemClock());

    // At the start of every file.
    void Init(MP4MuxerStreamList* streams, uint32_t mode);
    // E_FAIL without a stream list.
    HRESULT CountStreams();
    // Sets the major brand, minor version and compatible brands of the mode. The PSP mode with
    // other streams than one video and one audio, and an unknown mode, get those of ISOM.
    HRESULT ApplyBrands(ZOLT_BOX::BOX_FTYP* ftyp);
    // PSP: the room of the profile box, right after the file-type box. S_FALSE when the mode
    // carries no profile.
    HRESULT ReservePspProfile(ZOLTCOMMON::MP4BoxIO* io);
    // IPOD: the initial object descriptor, before the tracks are added.
    HRESULT AddIods(ZOLT_BOX::BOX_MOOV* moov);
    // PSP: fills the room reserved for the profile from the finished tracks, and returns to the
    // position of `io`. S_FALSE when the mode carries no profile.
    HRESULT WritePspProfile(ZOLTCOMMON::MP4BoxIO* io, ZOLT_BOX::BOX_MOOV* moov);
    // IPOD: the title and the AVC entries' marks. PSP: edit lists and metadata boxes.
    HRESULT AddUserData(ZOLT_BOX::BOX_MOOV* moov);

    uint32_t mode() const { return mode_; }
    const CompatibleManager_SonyPSP& psp() const { return psp_; }

private:
    // The PSP layout needs exactly one video and one audio stream.
    bool IsPspPair() const { return video_streams_ == 1 && audio_streams_ == 1; }
    HRESULT AddIpodUserData(ZOLT_BOX::BOX_MOOV* moov);
    HRESULT AddPspUserData(ZOLT_BOX::BOX_MOOV* moov);

    MP4MuxerStreamList* streams_ = nullptr;
    uint32_t mode_ = kCompatibilityISOM;
    int32_t audio_streams_ = 0;
    int32_t video_streams_ = 0;
    int32_t avc_streams_ = 0;
    CompatibleManager_SonyPSP psp_;
    static constexpr int64_t kNoProfile = -1;
    int64_t profile_position_ = kNoProfile;
};

}  // namespace ZOLTMUX
