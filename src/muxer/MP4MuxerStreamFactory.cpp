/*
 * Maps a media subtype to a StreamClass and supplies the functions that build the matching
 * streams. The class found by FindStreamClass, cast to size_t, is the index into the array that
 * DefaultStreamFactories returns, and calling that entry with the owning list makes the stream.
 * WaveTagSubtype(0x0055), for example, gives MpegAudio, which is entry 8. A found class can still
 * have an empty entry, and calling an empty std::function throws, so the entry has to be tested
 * first.
 */
#include "muxer/MP4MuxerStreamFactory.h"

#include "muxer/MP4MuxerStream.h"
#include "muxer/audio/MP4MuxerStreamAAC.h"
#include "muxer/audio/MP4MuxerStreamAC3.h"
#include "muxer/audio/MP4MuxerStreamMpegAudio.h"
#include "muxer/audio/MP4MuxerStreamPCM.h"
#include "muxer/video/MP4MuxerStreamAVC.h"
#include "muxer/video/MP4MuxerStreamDV.h"
#include "muxer/video/MP4MuxerStreamHEVC.h"
#include "muxer/video/MP4MuxerStreamMPEG2.h"
#include "muxer/video/MP4MuxerStreamMPEG4.h"

namespace ZOLTMUX {
namespace {

using platform::FourCCSubtype;
using platform::WaveTagSubtype;

// Subtypes that upstream filters use under names of their own.
constexpr GUID kSubtypeAVC = {
    0x8D2D71CB, 0x243F, 0x45E3, {0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B}};
constexpr GUID kSubtypeMPEG4Video = {
    0xA963763D, 0xB0A4, 0x4F81, {0xA2, 0x96, 0xC4, 0x31, 0x99, 0xC3, 0x89, 0xB4}};
constexpr GUID kSubtypeUnsupported = {
    0x99C00BDC, 0x3BF1, 0x4889, {0x98, 0x73, 0xF1, 0x17, 0x8D, 0x3C, 0x56, 0x79}};

// Many rows may lead to one class, so a class cannot be turned back into a single subtype.
struct SubtypeRow {
    GUID subtype;
    StreamClass stream_class;
};

// Searched in order; the first row whose subtype matches decides.
const std::vector<SubtypeRow>& SubtypeTable() {
    // Built on the first call and only read afterwards; the language makes that first
    // initialisation thread-safe. Whole GUIDs are compared, so spellings that differ in case, such
    // as AVC1 and avc1, need rows of their own.
    static const std::vector<SubtypeRow> table = {
        {kSubtypeAVC, StreamClass::AVC},
        {FourCCSubtype("AVC1"), StreamClass::AVC},
        {FourCCSubtype("H264"), StreamClass::AVC},
        {FourCCSubtype("avc1"), StreamClass::AVC},
        {FourCCSubtype("HEVC"), StreamClass::HEVC},
        {WaveTagSubtype(0x00FF), StreamClass::AAC},
        {WaveTagSubtype(0x0180), StreamClass::AAC},
        {WaveTagSubtype(0xA106), StreamClass::AAC},
        {FourCCSubtype("MP4A"), StreamClass::AAC},
        {WaveTagSubtype(0x2000), StreamClass::AC3},
        {MEDIASUBTYPE_DOLBY_AC3, StreamClass::AC3},
        {MEDIASUBTYPE_MPEG2_VIDEO, StreamClass::MPEG2},
        {FourCCSubtype("MP4V"), StreamClass::MPEG4},
        {FourCCSubtype("mp4v"), StreamClass::MPEG4},
        {kSubtypeMPEG4Video, StreamClass::MPEG4},
        {FourCCSubtype("DIVX"), StreamClass::MPEG4},
        {FourCCSubtype("DX50"), StreamClass::MPEG4},
        {FourCCSubtype("XVID"), StreamClass::MPEG4},
        {FourCCSubtype("divx"), StreamClass::MPEG4},
        {FourCCSubtype("dvsd"), StreamClass::DV},
        {FourCCSubtype("dv25"), StreamClass::DV},
        {FourCCSubtype("dv50"), StreamClass::DV},
        {FourCCSubtype("dvhd"), StreamClass::DV},
        {FourCCSubtype("dvh1"), StreamClass::DV},
        {WaveTagSubtype(0x0001), StreamClass::PCM},
        {MEDIASUBTYPE_MPEG1AudioPayload, StreamClass::MpegAudio},
        {WaveTagSubtype(0x0050), StreamClass::MpegAudio},
        {WaveTagSubtype(0x0055), StreamClass::MpegAudio},
        {FourCCSubtype("H263"), StreamClass::Unsupported},
        {FourCCSubtype("h263"), StreamClass::Unsupported},
        {FourCCSubtype("twos"), StreamClass::Unsupported},
        {kSubtypeUnsupported, StreamClass::Unsupported},
    };
    return table;
}

// Gives the stream constructors one common signature, so that each instantiation fits a
// StreamFactory. The caller owns the result; `owner` is only handed on to the constructor.
template <class Stream>
std::unique_ptr<MP4MuxerStream> Make(MP4MuxerStreamList* owner) {
    return std::make_unique<Stream>(owner);
}

}  // namespace

std::optional<StreamClass> FindStreamClass(const GUID& subtype) {
    for (const SubtypeRow& row : SubtypeTable()) {
        if (row.subtype == subtype) {
            return row.stream_class;
        }
    }
    // Differs from StreamClass::Unsupported: H263 has a row and yields that class, while a subtype
    // without a row yields no class at all.
    return std::nullopt;
}

StreamFactories DefaultStreamFactories() {
    // A class without a factory makes no stream: the subtypes of StreamClass::Unsupported.
    StreamFactories factories;
    // Entries are placed by enum value, so the order of these lines is free. The array's size
    // comes from Unsupported, which must stay the last enumerator. A new class without a line here
    // compiles and simply has an empty entry.
    factories[static_cast<size_t>(StreamClass::AAC)] = Make<MP4MuxerStreamAAC>;
    factories[static_cast<size_t>(StreamClass::AC3)] = Make<MP4MuxerStreamAC3>;
    factories[static_cast<size_t>(StreamClass::MpegAudio)] = Make<MP4MuxerStreamMpegAudio>;
    factories[static_cast<size_t>(StreamClass::PCM)] = Make<MP4MuxerStreamPCM>;
    factories[static_cast<size_t>(StreamClass::AVC)] = Make<MP4MuxerStreamAVC>;
    factories[static_cast<size_t>(StreamClass::HEVC)] = Make<MP4MuxerStreamHEVC>;
    factories[static_cast<size_t>(StreamClass::MPEG2)] = Make<MP4MuxerStreamMPEG2>;
    factories[static_cast<size_t>(StreamClass::MPEG4)] = Make<MP4MuxerStreamMPEG4>;
    factories[static_cast<size_t>(StreamClass::DV)] = Make<MP4MuxerStreamDV>;
    return factories;
}

}  // namespace ZOLTMUX
