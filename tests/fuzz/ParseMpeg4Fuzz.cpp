// The ISO/IEC 14496 entry points that the engine does not reach with hostile bytes: the visual
// stream's descriptor and headers, and the systems descriptors. A descriptor that reads and
// writes again must read back from what it wrote, and write the same bytes once more.
#include <array>
#include <memory>

#include "FuzzInput.h"
#include "streamparser/mpeg4/MPEG4Descriptors.h"
#include "streamparser/mpeg4/MPEG4Parser.h"
#include "streamparser/mpeg4/MPEG4StreamDescriptor.h"

namespace {

using namespace VQS_MPEG4;

void Detect(fuzz::FuzzInput& input) {
    const bool full = input.Flag();
    // Kept in a variable so that the descriptor's scan and the separate search for a layer run
    // over the same bytes.
    const ByteView data = input.Data();
    MPEG4StreamDescriptor descriptor;
    descriptor.Detect(data, full);
    const std::unique_ptr<VQS::BaseStreamDescriptor> clone = descriptor.Clone();
    MPEG4HdrVidObjLayer vol;
    MPEG4StreamDescriptor::FindVideoObjectLayer(data, &vol);
}

void VideoHeaders(fuzz::FuzzInput& input) {
    // These two persist across units because later headers are read in their context: a layer gets
    // the visual object, and a plane gets the layer. Either may still be in its initial state when
    // it is used.
    MPEG4HdrVisObjStart visual_object;
    MPEG4HdrVidObjLayer vol;
    MPEG4Parser parser;
    for (const ByteView unit : VQS::CutUnits(parser, input.Data())) {
        if (MPEG4HdrVisObjSeqStart::IsStartCode(unit)) {
            MPEG4HdrVisObjSeqStart().Parse(unit);
        } else if (MPEG4HdrVisObjStart::IsStartCode(unit)) {
            visual_object.Parse(unit);
        } else if (MPEG4HdrVidObj::IsStartCode(unit)) {
            MPEG4HdrVidObj().Parse(unit);
        } else if (MPEG4HdrVidObjLayer::IsStartCode(unit)) {
            if (vol.Parse(unit, &visual_object)) {
                (void)vol.GetPixelAspect();
            }
        } else if (MPEG4HdrGOV::IsStartCode(unit)) {
            MPEG4HdrGOV().Parse(unit);
        } else if (MPEG4HdrUD::IsStartCode(unit)) {
            MPEG4HdrUD().Parse(unit);
        } else if (MPEG4HdrVidObjPlane::IsStartCode(unit)) {
            // The three ways of reading a plane each get a fresh object, so none sees fields that
            // another has filled in.
            MPEG4HdrVidObjPlane().Parse(unit, vol);
            MPEG4HdrVidObjPlane().ParseWithVOL(unit, vol);
            MPEG4HdrVidObjPlane().ParseCodingType(unit);
        }
    }
}

// Reads one descriptor, writes it, and reads that back.
template <class Descriptor, class Read, class Write>
void RoundTrip(ByteView data, Read&& read, Write&& write) {
    Descriptor descriptor;
    uint32_t consumed = 0;
    if (!read(descriptor, data, &consumed)) {
        return;
    }
    // A reader that claims more bytes than it was given would send its caller past the end of the
    // buffer.
    if (consumed > data.size()) {
        __builtin_trap();
    }
    bool written = true;
    const Bytes bytes =
        VQS::Serialise([&](VQS::BitstreamWriter& writer) { written = write(descriptor, writer); });
    if (!written) {
        return;
    }
    Descriptor again;
    // `bytes` holds this one descriptor and nothing else, so the second read must use all of it.
    // The first read may leave a tail, since the input can go on after the descriptor.
    if (!read(again, bytes, &consumed) || consumed != bytes.size()) {
        __builtin_trap();
    }
    const Bytes rewritten =
        VQS::Serialise([&](VQS::BitstreamWriter& writer) { written = write(again, writer); });
    // The two written forms are compared with each other, not with the input, so an input that
    // encodes the same content in another way is still accepted.
    if (!written || rewritten != bytes) {
        __builtin_trap();
    }
}

void Descriptors(fuzz::FuzzInput& input) {
    // Kinds 0 to 5 have cases of their own, and 6 ends up in the default branch.
    const uint8_t kind = input.Number<uint8_t>(0, 6);
    // This value and the next matter only to the default branch. They are drawn independently, so
    // all four pairs can occur.
    const uint8_t object_type = input.Flag() ? 0x40 : 0x21;
    const uint8_t stream_type = input.Flag() ? 5 : 4;
    const ByteView data = input.Data();
    // Generic lambdas, so one pair serves each descriptor type whose Read and Write have these
    // signatures.
    const auto write = [](const auto& descriptor, VQS::BitstreamWriter& writer) {
        return descriptor.Write(writer);
    };
    const auto read = [](auto& descriptor, ByteView bytes, uint32_t* consumed) {
        return descriptor.Read(bytes, consumed);
    };
    switch (kind) {
        case 0:
            RoundTrip<MPEG4DescriptorES>(data, read, write);
            break;
        case 1:
            RoundTrip<MPEG4DescriptorDecoderConfig>(data, read, write);
            break;
        case 2:
            RoundTrip<MPEG4DescriptorSLConfig>(data, read, write);
            break;
        case 3:
            RoundTrip<MPEG4DescriptorOD>(data, read, write);
            break;
        case 4:
            RoundTrip<MPEG4DescriptorIOD>(data, read, write);
            break;
        // The same type as kind 4, sent through its other pair of functions for reading and
        // writing.
        case 5:
            RoundTrip<MPEG4DescriptorIOD>(
                data,
                [](MPEG4DescriptorIOD& iod, ByteView bytes, uint32_t* consumed) {
                    return iod.ReadIODDescriptor(bytes, consumed);
                },
                [](const MPEG4DescriptorIOD& iod, VQS::BitstreamWriter& writer) {
                    return iod.WriteIODDescriptor(writer);
                });
            break;
        default:
            // This Read needs two more arguments, so it gets its own lambda. The captured values
            // do not change between the calls, so the second read runs under the same types as the
            // first.
            RoundTrip<MPEG4DescriptorDecoderSpecificInfo>(
                data,
                [&](MPEG4DescriptorDecoderSpecificInfo& info, ByteView bytes, uint32_t* consumed) {
                    return info.Read(bytes, consumed, object_type, stream_type);
                },
                write);
            // Takes the raw input again, this time as a run of descriptors, with no writing back.
            MPEG4DescriptorParser().ParseDescriptors(data);
            break;
    }
}

constexpr std::array<fuzz::EntryPoint, 3> kEntryPoints = {Detect, VideoHeaders, Descriptors};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEntryPoint(data, size, kEntryPoints);
}
