/*
 * Cuts the header bytes out of a media type's format block, has the descriptor check them and
 * stores them as the first configuration; later writes an 'mp4v' entry for each stored
 * configuration. Loading starts the list afresh, so it must come before the configurations that
 * the stream adds. The picture size is carried from entry to entry, beginning with the defaults,
 * which therefore have to be set before the entries are built.
 */
#include "muxer/video/MP4DecoderConfigMpeg4.h"

#include <optional>

#include "logging/Failure.h"
#include "platform/MediaType.h"

namespace ZOLTMUX {

namespace {

// FormatHeaders skips exactly these sizes to reach the header bytes; a structure packed otherwise
// would cut them at the wrong byte.
static_assert(sizeof(VIDEOINFOHEADER) == 88 && sizeof(VIDEOINFOHEADER2) == 112);

// The header bytes that the format block carries after its fixed part; none for a block that is
// missing, shorter than that part or whose sequence header runs past its end.
std::optional<ByteView> FormatHeaders(const AM_MEDIA_TYPE& type) {
    if (type.pbFormat == nullptr) {
        return std::nullopt;
    }
    const ByteView block(type.pbFormat, type.cbFormat);
    const auto after = [&block](size_t fixed) -> std::optional<ByteView> {
        // A FORMAT_VideoInfo block of exactly 88 bytes passes and gives an empty view, not
        // nullopt, so it is Detect that decides about it.
        if (block.size() < fixed) {
            return std::nullopt;
        }
        return block.subspan(fixed);
    };
    if (type.formattype == FORMAT_VideoInfo) {
        return after(sizeof(VIDEOINFOHEADER));
    }
    if (type.formattype == FORMAT_VideoInfo2) {
        return after(sizeof(VIDEOINFOHEADER2));
    }
    MPEG2VIDEOINFO info;
    ByteView sequence_header;
    if (type.formattype == FORMAT_MPEG2Video &&
        platform::ReadMpeg2VideoInfo(&type, &info, &sequence_header)) {
        return sequence_header;
    }
    return std::nullopt;
}

}  // namespace

HRESULT MP4DecoderConfigMpeg4::LoadFromMediaType(const AM_MEDIA_TYPE* type) {
    if (type == nullptr) {
        return LOG_FAILURE(E_POINTER);
    }
    const std::optional<ByteView> headers = FormatHeaders(*type);
    if (!headers) {
        return LOG_FAILURE(E_FAIL);
    }
    Bytes config(headers->begin(), headers->end());
    config.insert(config.end(), std::begin(kEndingStartCode), std::end(kEndingStartCode));
    // This comes before Reset, so headers that are refused do not cost the configurations already
    // stored.
    if (!descriptor.Detect(config, false)) {
        return LOG_FAILURE(E_FAIL);
    }
    Reset();
    Append(config, false);
    Commit();
    return S_OK;
}

HRESULT MP4DecoderConfigMpeg4::CreateSampleEntries(ZOLT_BOX::BOX_STSD* stsd) const {
    // Kept outside the loop: with a 640x480 VOL in the first record and none in the second, both
    // entries say 640x480.
    uint32_t width = default_width;
    uint32_t height = default_height;
    std::vector<std::vector<ByteView>> sets;
    for (const Record& record : GetRecords()) {
        if (!GetRecordSets(record, &sets) || sets.empty() || sets[0].size() != 1) {
            return LOG_FAILURE(E_FAIL);
        }
        const ByteView config = sets[0][0];
        VQS_MPEG4::MPEG4HdrVidObjLayer vol;
        if (!VQS_MPEG4::MPEG4StreamDescriptor::FindVideoObjectLayer(config, &vol).empty()) {
            width = vol.video_object_layer_width;
            height = vol.video_object_layer_height;
        }
        RETURN_IF_FAILED(AddMp4vSampleEntry(stsd, static_cast<uint16_t>(width),
                                            static_cast<uint16_t>(height), config));
    }
    return S_OK;
}

}  // namespace ZOLTMUX
