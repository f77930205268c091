// The bit reader and writer driven by a script that the input's end spells: whatever the counts
// and the order of the calls, they stay within their buffers.
#include <array>
#include <vector>

#include "FuzzInput.h"
#include "streamparser/BitstreamReader.h"
#include "streamparser/BitstreamWriter.h"

namespace {

struct Step {
    uint8_t call = 0;
    uint64_t count = 0;
};

// At most 64 calls, each with a count that may be hostile.
std::vector<Step> Script(fuzz::FuzzInput& input, uint8_t calls) {
    std::vector<Step> steps(input.Number<size_t>(0, 64));
    for (Step& step : steps) {
        step.call = input.Number<uint8_t>(0, calls - 1);
        step.count =
            input.Flag() ? input.Number<uint64_t>(0, 64) : input.Number<uint64_t>(0, ~0ull);
    }
    return steps;
}

void Reader(fuzz::FuzzInput& input) {
    const bool remove_emulation_prevention = input.Flag();
    const std::vector<Step> steps = Script(input, 6);
    const ByteView data = input.Data();
    VQS::BitstreamReader reader(data, remove_emulation_prevention);
    for (const Step& step : steps) {
        const uint32_t bits = static_cast<uint32_t>(step.count % 33);
        switch (step.call) {
            case 0:
                (void)reader.GetBits(bits);
                break;
            case 1:
                (void)reader.PeekBits(bits);
                break;
            case 2:
                reader.SkipBits(step.count);
                break;
            case 3:
                (void)reader.GetUE();
                break;
            case 4:
                (void)reader.GetSE();
                break;
            default:
                reader.Init(data.subspan(std::min<uint64_t>(step.count, data.size())));
                break;
        }
        (void)reader.GetBytePos();
        (void)reader.HasMoreData();
    }
    Bytes copy(static_cast<size_t>(steps.empty() ? 0 : steps.front().count % 256));
    VQS::CopyRemovingEmulationPrevention(data, copy);
    VQS::CopyBytesButFour(data, copy);
}

void Writer(fuzz::FuzzInput& input) {
    const std::vector<Step> steps = Script(input, 7);
    const ByteView data = input.Data();
    Bytes buffer(data.size() / 2);
    VQS::BitstreamWriter writer(buffer);
    for (const Step& step : steps) {
        switch (step.call) {
            case 0:
                writer.PutBits(step.count, static_cast<uint32_t>(step.count % 65));
                break;
            case 1:
                writer.PutByte(static_cast<uint8_t>(step.count));
                break;
            case 2:
                writer.PutU16(static_cast<uint16_t>(step.count));
                break;
            case 3:
                writer.PutBytes(data.first(std::min<uint64_t>(step.count, data.size())));
                break;
            case 4:
                writer.Fill(0xAA, static_cast<size_t>(step.count));
                break;
            case 5:
                writer.SkipBits(static_cast<size_t>(step.count % 4096));
                break;
            default:
                writer.SetBytePos(static_cast<size_t>(step.count % 4096));
                break;
        }
        (void)writer.GetBytePos();
    }
}

constexpr std::array<fuzz::EntryPoint, 2> kEntryPoints = {Reader, Writer};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEntryPoint(data, size, kEntryPoints);
}
