// The HEVC entry points that the engine does not reach with hostile bytes: the descriptor's scan,
// every header parsed on its own, a slice or an SEI with whatever parameter sets came last, and the
// hvcC record, which must write the same bytes again once it reads back what it wrote.
#include <array>
#include <memory>

#include "FuzzInput.h"
#include "MP4BOX/HEVCDecoderConfigurationRecord.h"
#include "streamparser/h264/H264Parser.h"
#include "streamparser/hevc/HEVCDescriptor.h"
#include "streamparser/hevc/HEVCParserConsumer.h"
#include "streamparser/hevc/HEVCSei.h"
#include "streamparser/hevc/HEVCSlice.h"

namespace {

using namespace VQS_HEVC;

void Detect(fuzz::FuzzInput& input) {
    HEVCDescriptor descriptor;
    descriptor.Detect(input.Data());
    const std::unique_ptr<VQS::BaseStreamDescriptor> clone = descriptor.Clone();
    HEVCParserConsumer consumer;
    // The consumer takes its sets from a descriptor filled by raw input, so it sees whatever
    // combination the scan accepted.
    consumer.LoadParameterSets(descriptor);
}

void Headers(fuzz::FuzzInput& input) {
    HEVCHdrVPS vps;
    HEVCHdrSPS sps;
    HEVCHdrPPS pps;
    HEVCHdrSEI sei;
    HEVCHdrSlice slice;
    // Collects the slices of the whole input, so each AddSlice call works on top of those accepted
    // before it.
    HEVCStateSlices slices;
    // H.264 and HEVC byte streams mark their units with the same start codes, so the H.264 parser
    // can cut both.
    VQS_H264::H264Parser parser(VQS::BaseParserSimple::kLeastMinimum);
    for (const ByteView unit : VQS::CutUnits(parser, input.Data())) {
        HEVCNalUnit header;
        if (HEVCNalUnit::ParseNalHeader(header, unit) == nullptr) {
            continue;
        }
        switch (header.nal_unit_type) {
            case kNalVps:
                vps.Parse(unit);
                break;
            case kNalSps:
                if (sps.Parse(unit)) {
                    (void)sps.GetFrameDuration();
                    (void)sps.GetDisplayRect();
                }
                break;
            case kNalPps:
                pps.Parse(unit);
                break;
            case kNalPrefixSei:
            case kNalSuffixSei:
                // The SPS is handed over whether or not one has been parsed; before the first, it
                // is a default-constructed object.
                sei.Parse(unit, sps);
                break;
            case kNalAccessUnitDelimiter:
                HEVCHdrAccessUD().Parse(unit);
                break;
            default:
                // Slices span several unit types, so a predicate picks them out here instead of
                // case labels.
                if (IsSliceNalType(header.nal_unit_type)) {
                    // Runs on an object of its own, so the PPS ID read here leaves `slice`
                    // untouched for the full parse.
                    HEVCHdrSlice().ParsePPSId(unit);
                    if (slice.Parse(unit, sps, pps)) {
                        slices.AddSlice(slice);
                    }
                }
                break;
        }
    }
}

// The bytes are the result and the writer's verdict goes through `written`, which is meaningful
// only after the call.
Bytes Written(const ZOLT_BOX::HEVCDecoderConfigurationRecord& record, bool* written) {
    return VQS::Serialise([&](VQS::BitstreamWriter& writer) { *written = record.Write(writer); });
}

void ConfigurationRecord(fuzz::FuzzInput& input) {
    ZOLT_BOX::HEVCDecoderConfigurationRecord record;
    if (FAILED(record.Read(input.Data()))) {
        return;
    }
    bool written = false;
    const Bytes once = Written(record, &written);
    if (!written) {
        return;
    }
    ZOLT_BOX::HEVCDecoderConfigurationRecord again;
    // The operands are evaluated left to right, so Written has set the flag anew before the last
    // test reads it. That test catches a second write that reports failure although its bytes
    // match.
    if (FAILED(again.Read(once)) || Written(again, &written) != once || !written) {
        __builtin_trap();
    }
}

constexpr std::array<fuzz::EntryPoint, 3> kEntryPoints = {Detect, Headers, ConfigurationRecord};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEntryPoint(data, size, kEntryPoints);
}
