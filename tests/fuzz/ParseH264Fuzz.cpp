// The H.264 entry points that the engine does not reach with hostile bytes: the descriptor's scan
// and its avcC record, length-prefixed units, and every header parsed on its own, a slice with
// whatever parameter sets came last.
#include <array>
#include <memory>

#include "FuzzInput.h"
#include "streamparser/h264/H264Extensions.h"
#include "streamparser/h264/H264Parser.h"
#include "streamparser/h264/H264ParserConsumer.h"
#include "streamparser/h264/H264StreamDescriptor.h"

namespace {

using namespace VQS_H264;

// Both switches come from the input, so one corpus covers each combination of mode and ID
// matching. Whatever the scan left in the descriptor must then stand being cloned and loaded into
// a fresh consumer.
void Detect(fuzz::FuzzInput& input) {
    const uint64_t mode = input.Flag() ? 1 : 0;
    const bool match_ids = input.Flag();
    H264StreamDescriptor descriptor;
    descriptor.Detect(input.Data(), mode, match_ids);
    const std::unique_ptr<VQS::BaseStreamDescriptor> clone = descriptor.Clone();
    H264ParserConsumer consumer;
    consumer.LoadParameterSets(descriptor);
}

// A record that parses is written again, and must read back with the same sets and write the
// same bytes.
void AvcConfig(fuzz::FuzzInput& input) {
    VQS_MPEG4::MPEG4ConfigAVCSpecific config;
    if (FAILED(config.Parse(input.Data()))) {
        return;
    }
    H264StreamDescriptor descriptor;
    if (descriptor.LoadAvcConfig(config)) {
        H264ParserConsumer consumer;
        consumer.LoadParameterSets(descriptor);
    }
    bool written = true;
    const Bytes record =
        VQS::Serialise([&](VQS::BitstreamWriter& writer) { written = config.Write(writer); });
    // A record may parse and still be refused by the writer; that ends the case without counting
    // as a failure.
    if (!written) {
        return;
    }
    VQS_MPEG4::MPEG4ConfigAVCSpecific again;
    // The tests run left to right, so the sets are compared only once the second parse has
    // succeeded. GetSize() is asked of `config`, the object that produced `record`.
    if (FAILED(again.Parse(record)) || again.sps != config.sps || again.pps != config.pps ||
        record.size() != config.GetSize() ||
        VQS::Serialise([&](VQS::BitstreamWriter& writer) { again.Write(writer); }) != record) {
        // The trap kills the process, which makes the fuzzer keep this input as a crash.
        __builtin_trap();
    }
}

// Units behind big-endian lengths of one to four bytes, as a length-prefixed stream has them.
void LengthPrefixed(fuzz::FuzzInput& input) {
    const size_t length_size = input.Number<size_t>(1, 4);
    const ByteView data = input.Data();
    H264ParserConsumer consumer;
    // `at` never passes data.size(), so the subtraction cannot wrap. A tail shorter than one
    // length field ends the loop.
    for (size_t at = 0; data.size() - at >= length_size;) {
        const uint64_t length = FromBigEndian(data.subspan(at, length_size));
        at += length_size;
        // A length that reaches past the end is cut to what is left: with 10 bytes, a four-byte
        // field and a length of 100, the unit has 6 bytes. A length of 0 gives an empty unit, and
        // the loop still moves on by the field.
        const ByteView nal = data.subspan(at, std::min<uint64_t>(length, data.size() - at));
        consumer.ConsumeNalUnit(at, nal);
        at += nal.size();
    }
    // Copied last, so that the copy is made from a consumer that has been through the whole
    // stream.
    const H264ParserConsumer copy(consumer);
}

void Headers(fuzz::FuzzInput& input) {
    const bool with_sets = input.Flag();
    H264HdrSeqParSet sps;
    H264HdrPictParSet pps;
    H264HdrSEI sei;
    H264HdrSlice slice;
    H264Parser parser(VQS::BaseParserSimple::kLeastMinimum);
    for (const ByteView unit : VQS::CutUnits(parser, input.Data())) {
        H264HdrNU header;
        if (!header.ParseNalHeader(unit, 0)) {
            continue;
        }
        // Without the flag, SEI and slice parsers get null for the sets. With it they get these
        // objects even when no set has been parsed yet.
        const H264HdrSeqParSet* const active_sps = with_sets ? &sps : nullptr;
        const H264HdrPictParSet* const active_pps = with_sets ? &pps : nullptr;
        switch (header.nal_unit_type) {
            case kNalSps:
                if (sps.Parse(unit)) {
                    (void)sps.GetFrameDuration();
                    (void)sps.GetDisplayRect();
                    (void)sps.ApplySampleAspectRatio(1920);
                    (void)sps.GetBitRate();
                }
                break;
            case kNalPps:
                pps.Parse(unit);
                break;
            case kNalSei:
                if (sei.Parse(unit, active_sps)) {
                    H264StreamDescriptor().UpdateFromSei(sei);
                }
                break;
            case kNalSlice:
            case kNalIdrSlice:
                // `slice` outlives the unit, so both calls may start from the values that an
                // earlier slice left behind.
                slice.ParseSliceStart(unit);
                slice.Parse(unit, active_sps, active_pps);
                break;
            case kNalSubsetSps:
                H264HdrSubSetSPS().Parse(unit);
                break;
            case kNalPrefix:
                H264HdrNalPrev().Parse(unit);
                break;
            case kNalSliceExtension:
                H264HdrSliceExt().Parse(unit, active_sps, active_pps);
                break;
            case kNalAccessUnitDelimiter:
                H264HdrAccessUD().Parse(unit);
                break;
            case kNalFiller:
                H264HdrFiller().Parse(unit);
                break;
            default:
                break;
        }
    }
}

constexpr std::array<fuzz::EntryPoint, 4> kEntryPoints = {Detect, AvcConfig, LengthPrefixed,
                                                          Headers};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEntryPoint(data, size, kEntryPoints);
}
