/*
 * Shapes a file for ISMA, iPod, PSP or 3GPP players by the mode given to Init. ApplyBrands has to
 * come before the PSP profile steps, since it counts the streams and both ReservePspProfile and
 * WritePspProfile test those counts. The profile is written twice: a first copy takes its place in
 * the file, and WritePspProfile overwrites it once the tracks tell sizes, ids and rates, which
 * pass through the fields of psp_. AddIods and AddUserData only add boxes to the movie tree and
 * write nothing themselves.
 */
#include "muxer/CompatibleManager.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string_view>

#include "MP4BOX/MovieBoxes.h"
#include "MP4BOX/SampleEntryBoxes.h"
#include "MP4BOX/SampleTableBoxes.h"
#include "logging/Failure.h"
#include "muxer/MP4MuxerManager.h"

namespace ZOLTMUX {
namespace {

using ZOLT_BOX::BOX_MOOV;
using ZOLT_BOX::BOX_TRAK;
using UserType = std::array<uint8_t, 16>;

// The brands of each mode (ISO/IEC 14496-12 4.3, 14496-14, 3GPP TS 26.244 5.4).
struct BrandSet {
    uint32_t major_brand;
    uint32_t minor_version;
    std::array<uint32_t, 7> compatible;
    // How many entries of `compatible` are in use. The rest are zero and must not reach the file:
    // kIsomBrands uses 2 of the 7.
    size_t count;
};

constexpr BrandSet kIsomBrands{FourCC("mp42"), 0, {FourCC("mp42"), FourCC("isom")}, 2};
constexpr BrandSet kIsmaBrands{
    FourCC("mp42"), 1, {FourCC("mp42"), FourCC("ISMA"), FourCC("isom")}, 3};
constexpr BrandSet kIpodBrands{
    FourCC("mp42"), 1, {FourCC("mp42"), FourCC("M4V "), FourCC("isom")}, 3};
constexpr BrandSet kPspBrands{
    FourCC("MSNV"), 0x01000021, {FourCC("MSNV"), FourCC("isom"), FourCC("mp42")}, 3};
// More than one video or audio stream: the 3GPP general profile.
constexpr BrandSet k3gppGeneralBrands{
    FourCC("3gg6"),
    1024,
    {FourCC("3gg6"), FourCC("3gp6"), FourCC("3gp5"), FourCC("3gp4"), FourCC("mp41"), FourCC("mp42"),
     FourCC("isom")},
    7};
constexpr BrandSet k3gppAvcBrands{FourCC("3gp6"),
                                  0,
                                  {FourCC("3gp6"), FourCC("avc1"), FourCC("3gp5"), FourCC("3gp4"),
                                   FourCC("mp41"), FourCC("mp42"), FourCC("isom")},
                                  7};
constexpr BrandSet k3gppBrands{FourCC("3gp5"),
                               0,
                               {FourCC("3gp5"), FourCC("3gp6"), FourCC("3gp4"), FourCC("3gg6"),
                                FourCC("mp41"), FourCC("mp42"), FourCC("isom")},
                               7};

// The iPod's initial object descriptor: no ES descriptors, its profiles only.
constexpr uint8_t kIodObjectDescriptorId = 1;
constexpr uint8_t kNoProfileRequired = 0xFF;
constexpr uint8_t kIodAudioProfile = 0x29;
constexpr uint8_t kIodVisualProfile = 0x15;

// iPod user data: a '©nam' title "n/a" (text length 3, language 0).
constexpr uint32_t kTitleBox = 0xA96E616D;
constexpr std::array<uint8_t, 7> kIpodTitle{0x00, 0x03, 0x00, 0x00, 'n', '/', 'a'};
constexpr UserType kIpodAvcMark{0x6B, 0x68, 0x40, 0xF2, 0x5F, 0x24, 0x4F, 0xC5,
                                0xBA, 0x39, 0xA5, 0x1B, 0xCF, 0x03, 0x23, 0xF3};

constexpr UserType kPspMetadataType{'U',  'S',  'M',  'T',  0x21, 0xD2, 0x4F, 0xCE,
                                    0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};
constexpr UserType kPspProfileType{'P',  'R',  'O',  'F',  0x21, 0xD2, 0x4F, 0xCE,
                                   0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};
// A track's metadata: one entry of type 10, language und, encoding 0.
constexpr std::array<uint8_t, 28> kPspTrackMetadata{
    0x00, 0x00, 0x00, 0x1C, 'M',  'T',  'D',  'T',  0x00, 0x01, 0x00, 0x12, 0x00, 0x00,
    0x00, 0x0A, 0x55, 0xC4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};

// Packed ISO 639-2/T codes of the metadata entries.
constexpr uint16_t kLanguageJapanese = 0x2A0E;
// Each letter less 0x60 takes five bits: 'und' gives 21, 14 and 4, so 21 * 1024 + 14 * 32 + 4 =
// 21956, which is 0x55C4.
constexpr uint16_t kLanguageUndetermined = 0x55C4;
constexpr uint16_t kLanguageEnglish = 0x15C7;
constexpr uint16_t kTextEncoding = 1;
constexpr uint32_t kTitleEntry = 1;
constexpr uint32_t kDateEntry = 3;
constexpr uint32_t kEncoderEntry = 4;
constexpr std::string_view kTitleText = "n/a";
constexpr std::string_view kEncoderText = "Vantrel MP4 Multiplexer";

// The fixed first entry of the movie metadata, and the size of the metadata without its entries.
constexpr uint16_t kMovieEntryBytes = 12;
constexpr uint32_t kMovieEntryType = 11;
constexpr uint16_t kMovieEntryValue = 0x021C;
// The fixed entry plus encoder, title and date; it has to change with the list in WriteMtdt.
constexpr uint16_t kMovieEntryCount = 4;
// Size 4, 'MTDT' 4, entry count 2 and the fixed entry 12 make 22; the length fields of the three
// text entries add 3 * 2.
constexpr uint32_t kMtdtFixedBytes = 28;

constexpr uint32_t kAvcProfileCode = 0x014D0015;
constexpr std::array<uint8_t, 4> kMpeg4ProfileCode{0x00, 0x00, 0x01, 0x03};

class ByteWriter {
public:
    // The type of the argument decides how many bytes are written, so callers spell it out:
    // uint32_t{0} gives four bytes and uint16_t{0} two. A changed type shifts everything behind
    // it.
    template <std::unsigned_integral T>
    ByteWriter& Put(T value) {
        const auto bytes = ToBigEndian(value);
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    ByteWriter& Put(ByteView bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Moves the bytes out, so it is the last call on a writer.
    Bytes Take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// One metadata entry; each character of the text as 0x00 and its byte.
Bytes MetadataEntry(uint32_t type, uint16_t language, std::string_view text) {
    ByteWriter writer;
    writer.Put(type).Put(language).Put(kTextEncoding);
    for (const char c : text) {
        // The cast to uint8_t comes first so that a character above 0x7F is not sign-extended
        // where char is signed.
        writer.Put(uint16_t{static_cast<uint8_t>(c)});
    }
    // A 16-bit zero ends the text. The title "n/a" thus takes 4 + 2 + 2 + 3 * 2 + 2 = 16 bytes,
    // without the length that WriteMtdt puts in front.
    return writer.Put(uint16_t{0}).Take();
}

std::string DateText(const std::tm& time) {
    char text[64] = {};
    // tm_year counts from 1900 and tm_mon from 0. A four-digit year gives 19 characters, such as
    // "2024/05/06 07:08:09".
    std::snprintf(text, sizeof(text), "%.4d/%.2d/%.2d %.2d:%.2d:%.2d", time.tm_year + 1900,
                  time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
    return text;
}

std::unique_ptr<ZOLT_BOX::BOX_UUID> MakeUuid(const UserType& type, Bytes payload) {
    auto box = std::make_unique<ZOLT_BOX::BOX_UUID>();
    box->user_type = type;
    box->payload = std::move(payload);
    return box;
}

uint32_t SampleCount(const ZOLT_BOX::BOX_STSZ& stsz) {
    // A nonzero sample_size means that all samples share it and there is no table of sizes, so the
    // count has to come from its own field.
    return stsz.sample_size != 0 ? stsz.sample_count : static_cast<uint32_t>(stsz.sizes.size());
}

}  // namespace

CompatibleManager_SonyPSP::CompatibleManager_SonyPSP(const platform::Clock& clock)
    : encoder(MetadataEntry(kEncoderEntry, kLanguageEnglish, kEncoderText)),
      title(MetadataEntry(kTitleEntry, kLanguageJapanese, kTitleText)),
      creation_date(MetadataEntry(kDateEntry, kLanguageUndetermined, DateText(clock.LocalTime()))) {
}

// The records take 20, 44 and 52 bytes, each size counting itself, and with the 8 bytes in front
// make 124. The length must not depend on the values, because WritePspProfile writes the box over
// the copy that ReservePspProfile left.
Bytes CompatibleManager_SonyPSP::BuildProfile() const {
    ByteWriter writer;
    writer.Put(uint32_t{0}).Put(uint32_t{3});
    // File record.
    writer.Put(uint32_t{20}).Put(FourCC("FPRF")).Put(uint32_t{0}).Put(uint32_t{0}).Put(uint32_t{0});
    // Audio record.
    writer.Put(uint32_t{44}).Put(FourCC("APRF")).Put(uint32_t{0}).Put(audio_track_id);
    writer.Put(FourCC("mp4a")).Put(uint32_t{527}).Put(uint32_t{0}).Put(uint32_t{32});
    writer.Put(uint32_t{32}).Put(audio_sample_rate).Put(uint32_t{2});
    // Video record.
    writer.Put(uint32_t{52}).Put(FourCC("VPRF")).Put(uint32_t{0}).Put(video_track_id);
    // Both branches write eight bytes, which keeps the record at 52. A codec that is not set yet
    // takes the MPEG-4 branch.
    if (video_codec == FourCC("avc ")) {
        writer.Put(FourCC("avc1")).Put(kAvcProfileCode);
    } else {
        writer.Put(FourCC("mp4v")).Put(kMpeg4ProfileCode);
    }
    writer.Put(uint32_t{0}).Put(uint32_t{768}).Put(uint32_t{768});
    writer.Put(video_frame_rate).Put(video_frame_rate);
    writer.Put(video_width).Put(video_height).Put(uint16_t{4}).Put(uint16_t{3});
    return writer.Take();
}

Bytes CompatibleManager_SonyPSP::WriteMtdt() const {
    ByteWriter writer;
    const auto size = static_cast<uint32_t>(kMtdtFixedBytes + encoder.size() + title.size() +
                                            creation_date.size());
    writer.Put(size).Put(FourCC("MTDT")).Put(kMovieEntryCount);
    writer.Put(kMovieEntryBytes).Put(kMovieEntryType).Put(kLanguageUndetermined);
    writer.Put(uint16_t{0}).Put(kMovieEntryValue);
    for (const Bytes* entry : {&encoder, &title, &creation_date}) {
        // The length includes its own two bytes: 18 for the 16-byte title entry.
        writer.Put(static_cast<uint16_t>(entry->size() + 2)).Put(*entry);
    }
    return writer.Take();
}

CompatibleManager::CompatibleManager(const platform::Clock& clock) : psp_(clock) {}

void CompatibleManager::Init(MP4MuxerStreamList* streams, uint32_t mode) {
    streams_ = streams;
    mode_ = mode;
    // Until ReservePspProfile has run for this file, WritePspProfile finds no position and leaves
    // the file alone. The stream counts and the values in psp_ stay from before.
    profile_position_ = kNoProfile;
}

HRESULT CompatibleManager::CountStreams() {
    if (streams_ == nullptr) {
        return LOG_FAILURE(E_FAIL);
    }
    audio_streams_ = video_streams_ = avc_streams_ = 0;
    for (const auto& stream : *streams_) {
        audio_streams_ += stream->media_kind == MediaKind::Audio;
        video_streams_ += stream->media_kind == MediaKind::Video;
        // Counted apart from the media kind, so an AVC video stream adds to both video_streams_
        // and avc_streams_.
        avc_streams_ += stream->codec_id == CodecId::AVC;
    }
    return S_OK;
}

HRESULT CompatibleManager::ApplyBrands(ZOLT_BOX::BOX_FTYP* ftyp) {
    RETURN_IF_FAILED(CountStreams());
    const BrandSet* brands = &kIsomBrands;
    switch (mode_) {
        case kCompatibilityISMA:
            brands = &kIsmaBrands;
            break;
        case kCompatibilityIPOD:
            brands = &kIpodBrands;
            break;
        case kCompatibilityPSP:
            if (IsPspPair()) {
                brands = &kPspBrands;
                // BuildProfile compares with 'avc ' to choose the video codec it writes, so this
                // has to be set before the profile is reserved.
                psp_.video_codec = avc_streams_ > 0 ? FourCC("avc ") : FourCC("mpg4");
            }
            break;
        case kCompatibility3GPP:
            // The number of streams is tested before the codec: two video streams get the general
            // brands even when both are AVC.
            if (video_streams_ > 1 || audio_streams_ > 1) {
                brands = &k3gppGeneralBrands;
            } else if (avc_streams_ > 0) {
                brands = &k3gppAvcBrands;
            } else {
                brands = &k3gppBrands;
            }
            break;
        default:
            break;
    }
    ftyp->major_brand = brands->major_brand;
    ftyp->minor_version = brands->minor_version;
    ftyp->compatible_brands.assign(brands->compatible.begin(),
                                   brands->compatible.begin() + brands->count);
    return S_OK;
}

HRESULT CompatibleManager::ReservePspProfile(ZOLTCOMMON::MP4BoxIO* io) {
    if (mode_ != kCompatibilityPSP || !IsPspPair()) {
        return S_FALSE;
    }
    // Taken before the write, so that it marks the start of the box, header included, where
    // WritePspProfile has to begin.
    profile_position_ = io->GetPosition();
    // The room is a complete profile box already, so that a file cut short stays readable.
    auto box = MakeUuid(kPspProfileType, psp_.BuildProfile());
    RETURN_IF_FAILED(box->Write(io));
    return S_OK;
}

HRESULT CompatibleManager::AddIods(BOX_MOOV* moov) {
    // An iods box that is already there is kept, so a second call adds nothing.
    if (mode_ != kCompatibilityIPOD || moov->iods != nullptr) {
        return S_OK;
    }
    auto iods = std::make_unique<ZOLT_BOX::BOX_IODS>();
    VQS_MPEG4::MPEG4DescriptorIOD& descriptor = iods->descriptor;
    descriptor.ObjectDescriptorID = kIodObjectDescriptorId;
    descriptor.URL_Flag = 0;
    descriptor.includeInlineProfileLevelFlag = 0;
    descriptor.ODProfileLevelIndication = kNoProfileRequired;
    descriptor.sceneProfileLevelIndication = kNoProfileRequired;
    descriptor.audioProfileLevelIndication = kIodAudioProfile;
    descriptor.visualProfileLevelIndication = kIodVisualProfile;
    descriptor.graphicsProfileLevelIndication = kNoProfileRequired;
    descriptor.valid = true;
    // The movie box owns the descriptor as a child; moov->iods is only a plain pointer to that
    // child.
    moov->iods = static_cast<ZOLT_BOX::BOX_IODS*>(moov->AddChild(std::move(iods)));
    return S_OK;
}

// Needs final track headers, durations and sample sizes, since the values are read from the boxes
// as they stand now.
HRESULT CompatibleManager::WritePspProfile(ZOLTCOMMON::MP4BoxIO* io, BOX_MOOV* moov) {
    if (mode_ != kCompatibilityPSP || !IsPspPair() || profile_position_ == kNoProfile) {
        return S_FALSE;
    }
    for (const BOX_TRAK* trak : moov->traks) {
        const auto* tkhd = trak->tkhd;
        const auto* mdia = trak->mdia;
        if (tkhd == nullptr || mdia == nullptr || mdia->mdhd == nullptr || mdia->minf == nullptr ||
            mdia->minf->stbl == nullptr || mdia->minf->stbl->stsz == nullptr) {
            // A track that lacks one of these boxes is passed over, and its fields in psp_ keep
            // the values they had.
            continue;
        }
        const uint32_t timescale = mdia->mdhd->timescale;
        // The width alone tells the video track from the audio track; a track with width 0 fills
        // the audio fields.
        if (tkhd->width != 0) {
            psp_.video_width = static_cast<uint16_t>(tkhd->width);
            psp_.video_height = static_cast<uint16_t>(tkhd->height);
            psp_.video_track_id = tkhd->track_ID;
            // A track without duration has no rate to tell.
            const int64_t duration = mdia->mdhd->duration;
            // Average frames per second, cut to a whole number: 300 samples at timescale 30000
            // over a duration of 300300 give 9,000,000 / 300300 = 29. The product is taken in 64
            // bits, as it can pass 32 bits in a long file.
            psp_.video_frame_rate =
                duration > 0 ? static_cast<uint32_t>(int64_t{SampleCount(*mdia->minf->stbl->stsz)} *
                                                     timescale / duration)
                             : 0;
        } else {
            psp_.audio_track_id = tkhd->track_ID;
            // The media timescale stands for the sample rate, which holds for audio tracks whose
            // timescale is their sampling rate.
            psp_.audio_sample_rate = timescale;
        }
    }
    const int64_t back = io->GetPosition();
    RETURN_IF_FAILED(io->SetPosition(profile_position_));
    auto box = MakeUuid(kPspProfileType, psp_.BuildProfile());
    RETURN_IF_FAILED(box->Write(io));
    // The caller goes on writing from where it was, so the position must not stay behind the
    // profile box.
    RETURN_IF_FAILED(io->SetPosition(back));
    return S_OK;
}

// Looks at the mode alone, not at IsPspPair: a PSP file with other streams gets edit lists and
// metadata here, though it carries ISOM brands and no profile.
HRESULT CompatibleManager::AddUserData(BOX_MOOV* moov) {
    switch (mode_) {
        case kCompatibilityIPOD:
            return AddIpodUserData(moov);
        case kCompatibilityPSP:
            return AddPspUserData(moov);
        default:
            return S_OK;
    }
}

HRESULT CompatibleManager::AddIpodUserData(BOX_MOOV* moov) {
    auto* udta = moov->AddChild<ZOLT_BOX::BOX_UDTA>();
    auto* title = static_cast<ZOLT_BOX::BOX_DATA*>(
        udta->AddChild(std::make_unique<ZOLT_BOX::BOX_DATA>(kTitleBox)));
    RETURN_IF_FAILED(title->SetData(kIpodTitle));

    for (const BOX_TRAK* trak : moov->traks) {
        if (trak->mdia == nullptr || trak->mdia->minf == nullptr ||
            trak->mdia->minf->stbl == nullptr || trak->mdia->minf->stbl->stsd == nullptr) {
            continue;
        }
        for (const auto& entry : trak->mdia->minf->stbl->stsd->children) {
            if (entry->IsType(FourCC("avc1"))) {
                // The mark has no payload; its user type is all it says. Sample entries of other
                // types stay as they are.
                entry->AddChild(MakeUuid(kIpodAvcMark, {}));
            }
        }
    }
    return S_OK;
}

HRESULT CompatibleManager::AddPspUserData(BOX_MOOV* moov) {
    for (BOX_TRAK* trak : moov->traks) {
        if (trak->tkhd == nullptr) {
            continue;
        }
        // An edit list from earlier is taken out first, so that the track ends up with one edts
        // box.
        if (trak->edts != nullptr) {
            trak->RemoveChild(trak->edts);
        }
        auto* edts = trak->AddChild<ZOLT_BOX::BOX_EDTS>();
        RETURN_IF_FAILED(edts->Init());
        // One edit that plays the whole track from media time 0. It copies the duration of the
        // track header, which must be final by now.
        edts->elst->entries = {{static_cast<uint64_t>(trak->tkhd->duration), 0}};
        trak->edts = edts;
        // A track that already has a uuid box keeps it and gets no second one, while the movie's
        // metadata box below is added on each call.
        if (trak->uuid == nullptr) {
            trak->uuid = static_cast<ZOLT_BOX::BOX_UUID*>(trak->AddChild(MakeUuid(
                kPspMetadataType, Bytes(kPspTrackMetadata.begin(), kPspTrackMetadata.end()))));
        }
    }
    moov->AddChild(MakeUuid(kPspMetadataType, psp_.WriteMtdt()));
    return S_OK;
}

}  // namespace ZOLTMUX
