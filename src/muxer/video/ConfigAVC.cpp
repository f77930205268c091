#include "muxer/video/ConfigAVC.h"

#include <cstddef>

#include "logging/Failure.h"
#include "streamparser/h264/H264Parser.h"

namespace ZOLTMUX {

namespace {

// The least the scanner needs behind a start code to report it: the start code's first byte and
// the NAL header.
constexpr size_t kHeaderScanMinimum = 4;
// A length prefix of the format block holds the set's length in its last two bytes.
constexpr size_t kLengthBytes = 2;

uint8_t NalUnitType(ByteView nal_unit) {
    return nal_unit.empty() ? 0 : nal_unit[0] & 0x1F;
}

}  // namespace

HRESULT ConfigAVC::InitFromMediaType(const AM_MEDIA_TYPE* type) {
    annex_b = true;
    input_length_size = kMaxInputLengthSize;
    output_length_size = kOutputLengthSize;
    sps.clear();
    pps.clear();
    sps_bytes.clear();
    pps_bytes.clear();
    if (type == nullptr) {
        return LOG_FAILURE(E_POINTER);
    }
    if (!(type->formattype == FORMAT_MPEG2Video)) {
        return S_OK;
    }
    MPEG2VIDEOINFO info{};
    ByteView header;
    if (!platform::ReadMpeg2VideoInfo(type, &info, &header)) {
        return LOG_FAILURE(E_FAIL);
    }
    if (type->subtype == platform::FourCCSubtype("AVC1") ||
        type->subtype == platform::FourCCSubtype("avc1")) {
        annex_b = false;
    }
    if (header.size() >= 4 && VQS_H264::StartCodeLength(header) != 0) {
        annex_b = true;
    }
    if (annex_b) {
        RETURN_IF_FAILED(ParseAnnexB(header));
        return S_OK;
    }
    if (info.dwFlags == 0 || info.dwFlags > kMaxInputLengthSize) {
        return LOG_FAILURE(E_FAIL);
    }
    input_length_size = info.dwFlags;
    RETURN_IF_FAILED(ParseLengthPrefixed(header));
    return S_OK;
}

bool ConfigAVC::AddSet(ByteView nal_unit) {
    const auto keep = [nal_unit](auto* headers, std::vector<Bytes>* bytes) {
        if (!headers->emplace_back().ParseNalUnit(nal_unit)) {
            headers->pop_back();
            return false;
        }
        bytes->emplace_back(nal_unit.begin(), nal_unit.end());
        return true;
    };
    switch (NalUnitType(nal_unit)) {
        case VQS_H264::kNalSps:
            return keep(&sps, &sps_bytes);
        case VQS_H264::kNalPps:
            return keep(&pps, &pps_bytes);
        default:
            return true;
    }
}

HRESULT ConfigAVC::ParseAnnexB(ByteView header) {
    // The scanner reads a few bytes past its end, and reports no start code in the last bytes:
    // give it zeros to run into.
    constexpr size_t kPadding = 16;
    Bytes padded(header.begin(), header.end());
    padded.resize(header.size() + kPadding);
    const ByteView bytes = ByteView(padded).first(header.size() + kHeaderScanMinimum);

    VQS_H264::H264Parser scanner(kHeaderScanMinimum);
    scanner.SetBuffer(bytes);
    const uint8_t* start = scanner.FindNext();
    while (start != nullptr) {
        const uint8_t* const next = scanner.FindNext();
        const uint8_t* const end = next != nullptr ? next : padded.data() + header.size();
        const ByteView unit(start, end);
        if (!AddSet(unit.subspan(VQS_H264::StartCodeLength(unit)))) {
            return E_FAIL;
        }
        start = next;
    }
    return HasParameterSets() ? S_OK : E_FAIL;
}

HRESULT ConfigAVC::ParseLengthPrefixed(ByteView header) {
    // The sets are meant to stand behind 16-bit lengths; some peers write wider ones. Guess the
    // width from the first set, whose length is below 64 KiB.
    size_t prefix = 2;
    if (header.size() >= 4 && header[0] == 0 && header[1] == 0) {
        prefix = header[2] != 0 ? 3 : header[3] != 0 ? 4 : 2;
    }
    size_t offset = 0;
    while (header.size() - offset >= prefix) {
        const size_t length = FromBigEndian(header.subspan(offset + prefix - kLengthBytes, 2));
        if (length == 0) {
            break;  // Padding behind the last set.
        }
        if (length > header.size() - offset - prefix) {
            return E_FAIL;
        }
        ByteView set = header.subspan(offset + prefix, length);
        // A start code inside a set means an Annex B tail: the set ends there, and so do the sets.
        VQS_H264::H264Parser scanner(VQS::BaseParserSimple::kLeastMinimum);
        scanner.SetBuffer(set);
        const uint8_t* const start_code = scanner.FindNext();
        if (start_code != nullptr && start_code != set.data()) {
            set = set.first(static_cast<size_t>(start_code - set.data()));
            AddSet(set);
            break;
        }
        // A set that does not parse is left out; the stream uses the sets when both kinds parsed.
        AddSet(set);
        offset += prefix + length;
    }
    return S_OK;
}

}  // namespace ZOLTMUX
