/*
 * Describes each codec family as constant data, from which RunEngine draws a media type and a way
 * of cutting the input. DrawMediaType picks the subtype and the format block independently, so a
 * family's tables must hold for every pairing. Pick indexes up to size() - 1, so neither table may
 * be empty. The families refer to the tables as spans, without owning them, so the tables need
 * static storage.
 */
#include "EngineFamilies.h"

namespace fuzz {

using platform::FourCCSubtype;
using platform::WaveTagSubtype;

// The subtype of some upstream filters, beside the four-character codes.
constexpr GUID kSubtypeAVC = {
    0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
// Codes that differ only in case are distinct GUIDs. DrawBitmap copies Data1 to biCompression, so
// kSubtypeAVC puts 0x8D2D71CB there, which is no four-character code.
constexpr GUID kAvcAnnexBSubtypes[] = {kSubtypeAVC, FourCCSubtype("H264"), FourCCSubtype("AVC1"),
                                       FourCCSubtype("avc1")};
// With kNone the bytes from DrawExtra are dropped, even when its mode 2 has already moved them out
// of the stream.
constexpr FormatBlock kAvcAnnexBFormats[] = {FormatBlock::kNone, FormatBlock::kVideoInfo,
                                             FormatBlock::kVideoInfo2, FormatBlock::kMpeg2Video};
// StartCodeAt matches three-byte and four-byte codes. FindUnits skips two offsets after a match,
// so 00 00 00 01 at 0 is not counted again at 1.
const EngineFamily kAvcAnnexB{.major_type = MEDIATYPE_Video,
                              .subtypes = kAvcAnnexBSubtypes,
                              .formats = kAvcAnnexBFormats,
                              .unit_starts = StartCodeAt};

constexpr GUID kAvcLengthPrefixedSubtypes[] = {FourCCSubtype("AVC1"), FourCCSubtype("avc1")};
// The prefix size travels in dwFlags and the parameter sets behind the header, which of these
// blocks only kMpeg2Video offers.
constexpr FormatBlock kAvcLengthPrefixedFormats[] = {FormatBlock::kMpeg2Video};
// The input is still Annex B: LengthPrefixed finds the start codes itself and records the unit
// offsets of the rewritten stream, so unit_starts stays unset.
const EngineFamily kAvcLengthPrefixed{.major_type = MEDIATYPE_Video,
                                      .subtypes = kAvcLengthPrefixedSubtypes,
                                      .formats = kAvcLengthPrefixedFormats,
                                      .framing = Framing::kLengthPrefixed};

constexpr GUID kHevcSubtypes[] = {FourCCSubtype("HEVC")};
constexpr FormatBlock kHevcFormats[] = {FormatBlock::kNone, FormatBlock::kVideoInfo,
                                        FormatBlock::kVideoInfo2, FormatBlock::kMpeg2Video};
const EngineFamily kHevc{.major_type = MEDIATYPE_Video,
                         .subtypes = kHevcSubtypes,
                         .formats = kHevcFormats,
                         .unit_starts = StartCodeAt};

constexpr GUID kMpeg2Subtypes[] = {MEDIASUBTYPE_MPEG2_VIDEO};
constexpr FormatBlock kMpeg2Formats[] = {FormatBlock::kMpeg2Video, FormatBlock::kNone,
                                         FormatBlock::kVideoInfo};
const EngineFamily kMpeg2{.major_type = MEDIATYPE_Video,
                          .subtypes = kMpeg2Subtypes,
                          .formats = kMpeg2Formats,
                          .unit_starts = StartCodeAt};

// The subtype of some upstream filters, beside the four-character codes.
constexpr GUID kSubtypeMPEG4Video = {
    0xA963763D, 0xB0A4, 0x4F81, {0xA2, 0x96, 0xC4, 0x31, 0x99, 0xC3, 0x89, 0xB4}};
constexpr GUID kMpeg4Subtypes[] = {
    FourCCSubtype("MP4V"), FourCCSubtype("mp4v"), kSubtypeMPEG4Video,   FourCCSubtype("DIVX"),
    FourCCSubtype("DX50"), FourCCSubtype("XVID"), FourCCSubtype("divx")};
constexpr FormatBlock kMpeg4Formats[] = {FormatBlock::kVideoInfo, FormatBlock::kVideoInfo2,
                                         FormatBlock::kMpeg2Video};
// With picture_at set, DrawExtra's mode 0 copies what precedes the first unit beginning 00 00 01
// B6, at most 2048 bytes, instead of returning an empty block.
const EngineFamily kMpeg4{.major_type = MEDIATYPE_Video,
                          .subtypes = kMpeg4Subtypes,
                          .formats = kMpeg4Formats,
                          .unit_starts = StartCodeAt,
                          .picture_at = Mpeg4PictureAt};

constexpr GUID kDvSubtypes[] = {FourCCSubtype("dvsd"), FourCCSubtype("dv25"), FourCCSubtype("dv50"),
                                FourCCSubtype("dvhd"), FourCCSubtype("dvh1")};
constexpr FormatBlock kDvFormats[] = {FormatBlock::kVideoInfo, FormatBlock::kNone};
// Without unit_starts there are no natural units, and Cut falls back from them to pieces of one
// drawn size.
const EngineFamily kDv{
    .major_type = MEDIATYPE_Video, .subtypes = kDvSubtypes, .formats = kDvFormats};

// DrawWaveFormat offers the low 16 bits of Data1 as the format tag, so MP4A yields 0x504D.
constexpr GUID kAacSubtypes[] = {WaveTagSubtype(0x00FF), WaveTagSubtype(0x0180),
                                 WaveTagSubtype(0xA106), FourCCSubtype("MP4A")};
constexpr FormatBlock kAacAdtsFormats[] = {FormatBlock::kNone, FormatBlock::kWaveFormatEx};
const EngineFamily kAacAdts{.major_type = MEDIATYPE_Audio,
                            .subtypes = kAacSubtypes,
                            .formats = kAacAdtsFormats,
                            .unit_starts = AdtsSyncAt};

constexpr FormatBlock kAacRawFormats[] = {FormatBlock::kWaveFormatEx};
// RawAac builds the configuration from the first header: profile 1, rate index 3 and 2 channels
// give 0x1190, stored as 11 90.
const EngineFamily kAacRaw{.major_type = MEDIATYPE_Audio,
                           .subtypes = kAacSubtypes,
                           .formats = kAacRawFormats,
                           .framing = Framing::kRawAac};

constexpr GUID kAc3Subtypes[] = {WaveTagSubtype(0x2000), MEDIASUBTYPE_DOLBY_AC3};
constexpr FormatBlock kAc3Formats[] = {FormatBlock::kWaveFormatEx, FormatBlock::kNone};
const EngineFamily kAc3{.major_type = MEDIATYPE_Audio,
                        .subtypes = kAc3Subtypes,
                        .formats = kAc3Formats,
                        .unit_starts = Ac3SyncAt};

constexpr GUID kMpegAudioSubtypes[] = {MEDIASUBTYPE_MPEG1AudioPayload, WaveTagSubtype(0x0050),
                                       WaveTagSubtype(0x0055)};
constexpr FormatBlock kMpegAudioFormats[] = {FormatBlock::kWaveFormatEx, FormatBlock::kNone};
// MpegAudioSyncAt refuses layer bits of zero, so an ADTS header such as FF F1 starts no unit here.
const EngineFamily kMpegAudio{.major_type = MEDIATYPE_Audio,
                              .subtypes = kMpegAudioSubtypes,
                              .formats = kMpegAudioFormats,
                              .unit_starts = MpegAudioSyncAt};

constexpr GUID kPcmSubtypes[] = {WaveTagSubtype(0x0001)};
constexpr FormatBlock kPcmFormats[] = {FormatBlock::kWaveFormatEx};
// Pieces may split a sample frame: 16-bit stereo has 4-byte frames, while Cut may draw 7.
const EngineFamily kPcm{
    .major_type = MEDIATYPE_Audio, .subtypes = kPcmSubtypes, .formats = kPcmFormats};

}  // namespace fuzz
