// HEVC streams for tests: x265 encodes of FFmpeg's test picture, cut into their NAL units.
#pragma once

#include <string>
#include <vector>

#include "platform/Bytes.h"
#include "streamparser/h264/H264Parser.h"
#include "streamparser/hevc/HEVCHeaders.h"
#include "support/Files.h"
#include "support/Shell.h"

namespace test {

// `frames` pictures of `size` ("64x64") at `rate` a second, as an Annex B byte stream; `params`
// are more x265 parameters, each behind a colon.
inline Bytes EncodeHevc(const std::string& size, int rate, int frames,
                        const std::string& params = "") {
    const TempDir dir;
    const std::string path = dir / "out.hevc";
    Ffmpeg("-f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(rate) + " -frames:v " +
           std::to_string(frames) + " -c:v libx265 -x265-params log-level=none" + params +
           " -f hevc " + path);
    return LoadFile(path);
}

// Each unit from its start code up to the next one, as the multiplexer cuts them.
inline std::vector<ByteView> HevcUnits(ByteView stream) {
    std::vector<ByteView> units;
    VQS_H264::H264Parser parser(VQS::BaseParserSimple::kLeastMinimum);
    parser.SetBuffer(stream);
    const uint8_t* next = parser.FindNext();
    while (next != nullptr) {
        const uint8_t* const start = next;
        next = parser.FindNext();
        units.emplace_back(start, next != nullptr ? next : stream.data() + stream.size());
    }
    return units;
}

// nal_unit_type, or 0xFF for a unit without a valid header.
inline uint32_t HevcType(ByteView unit) {
    VQS_HEVC::HEVCNalUnit header;
    return VQS_HEVC::HEVCNalUnit::ParseNalHeader(header, unit) != nullptr ? header.nal_unit_type
                                                                          : 0xFF;
}

}  // namespace test
