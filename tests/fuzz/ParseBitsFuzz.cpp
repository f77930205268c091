// The bit reader and writer driven by a script that the input's end spells: whatever the counts
// and the order of the calls, they stay within their buffers.
#include <array>
#include <vector>

#include "FuzzInput.h"
#include "streamparser/BitstreamReader.h"
#include "streamparser/BitstreamWriter.h"

namespace {

// `call` selects an operation and `count` is its raw argument, which Reader and Writer cut down
// where an operation has a limit.
struct Step {
    uint8_t call = 0;
    uint64_t count = 0;
};

// At most 64 calls, each with a count that may be hostile.
std::vector<Step> Script(fuzz::FuzzInput& input, uint8_t calls) {
    // Everything here comes from the input's end, so a script must be drawn before Data takes the
    // rest.
    std::vector<Step> steps(input.Number<size_t>(0, 64));
    for (Step& step : steps) {
        step.call = input.Number<uint8_t>(0, calls - 1);
        step.count =
            input.Flag() ? input.Number<uint64_t>(0, 64) : input.Number<uint64_t>(0, ~0ull);
    }
    return steps;
}

// The bits of a source as ITU-T H.264 7.4.1 and 9.1 define them, one at a time: what the reader
// must give while it has not run past the end.
class ReferenceBits {
public:
    ReferenceBits(ByteView source, bool remove_emulation_prevention) {
        uint32_t zeros = 0;
        for (const uint8_t byte : source) {
            // The bytes 00 00 03 01 become 00 00 01. The count of zeros restarts after a dropped
            // byte, so in 00 00 03 03 the second 03 stays.
            if (remove_emulation_prevention && zeros >= 2 && byte == 0x03) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            payload_.push_back(byte);
        }
    }

    // Bits past the end read as 0. The result holds 32 bits, so `count` must not exceed 32.
    uint32_t Peek(uint32_t count) const {
        uint32_t value = 0;
        for (uint64_t at = position_; at < position_ + count; ++at) {
            value =
                value << 1 | (at / 8 < payload_.size() ? payload_[at / 8] >> (7 - at % 8) & 1 : 0);
        }
        return value;
    }
    uint32_t Get(uint32_t count) {
        const uint32_t value = Peek(count);
        Skip(count);
        return value;
    }
    // Stops at the largest position instead of wrapping, since a wrapped one would seem to lie
    // inside the source again.
    void Skip(uint64_t count) { position_ = count > ~position_ ? ~0ull : position_ + count; }
    // The reader's choice for a code of 32 leading zeros or more: the largest value.
    uint32_t GetUE() {
        // The bits 00101 have two leading zeros, so the value is 3 plus the next two bits, 01,
        // which makes 4. Returning at 32 zeros avoids a shift by the full width and ends the loop
        // past the end, where only zeros come.
        uint32_t zeros = 0;
        while (Get(1) == 0) {
            if (++zeros == 32) {
                return ~0u;
            }
        }
        return (1u << zeros) - 1 + Get(zeros);
    }

    bool Inside() const { return position_ < 8 * payload_.size(); }
    uint64_t Position() const { return position_; }

private:
    Bytes payload_;
    uint64_t position_ = 0;
};

void Reader(fuzz::FuzzInput& input) {
    const bool remove_emulation_prevention = input.Flag();
    const std::vector<Step> steps = Script(input, 6);
    const ByteView data = input.Data();
    VQS::BitstreamReader reader(data, remove_emulation_prevention);
    ReferenceBits reference(data, remove_emulation_prevention);
    size_t source_size = data.size();
    // A difference counts only while the reader reports no overflow; by then the call under test
    // has been made, so its own overflow excuses it.
    const auto expect = [&](bool same) {
        if (!same && !reader.IsOverflow()) {
            __builtin_trap();
        }
    };
    for (const Step& step : steps) {
        // Fields are 0 to 32 bits wide, as the reference's 32-bit result requires; SkipBits below
        // gets the raw count instead.
        const uint32_t bits = static_cast<uint32_t>(step.count % 33);
        switch (step.call) {
            case 0:
                expect(reader.GetBits(bits) == reference.Get(bits));
                break;
            case 1:
                expect(reader.PeekBits(bits) == reference.Peek(bits));
                break;
            case 2:
                reader.SkipBits(step.count);
                reference.Skip(step.count);
                break;
            case 3:
                expect(reader.GetUE() == reference.GetUE());
                break;
            case 4: {
                const int64_t code = reference.GetUE();
                // Odd codes are positive and even ones negative or zero: 3 gives 2 and 4 gives -2.
                // The code that stands for too many zeros is exempt from the comparison.
                const int64_t value = code % 2 != 0 ? (code + 1) / 2 : -(code / 2);
                expect(reader.GetSE() == value || code == ~0u);
                break;
            }
            default: {
                // Starts again on a tail of the data, possibly empty. The reference and
                // source_size must follow, or the checks below would compare different sources.
                const ByteView rest = data.subspan(std::min<uint64_t>(step.count, data.size()));
                reader.Init(rest);
                reference = ReferenceBits(rest, remove_emulation_prevention);
                source_size = rest.size();
                break;
            }
        }
        // Reading within the source never overflows, and the counters count its bytes.
        if (reference.Inside() && reader.IsOverflow()) {
            __builtin_trap();
        }
        // Left out when bytes are being removed, as the reference's position then counts payload
        // bits and not source bits. With 4 bytes and 10 bits read, 22 must be left.
        if (!remove_emulation_prevention && !reader.IsOverflow() &&
            reader.GetBitsLeft() != static_cast<int64_t>(8 * source_size - reference.Position())) {
            __builtin_trap();
        }
        (void)reader.GetBytePos();
        (void)reader.HasMoreData();
    }
    // The destination is 0 to 255 bytes long whatever the length of the data, so it can be too
    // short as well as too long.
    Bytes copy(static_cast<size_t>(steps.empty() ? 0 : steps.front().count % 256));
    VQS::CopyRemovingEmulationPrevention(data, copy);
    VQS::CopyBytesButFour(data, copy);
}

void Writer(fuzz::FuzzInput& input) {
    const std::vector<Step> steps = Script(input, 7);
    const ByteView data = input.Data();
    // Half the data's length, so that PutBytes can be given more than fits.
    Bytes buffer(data.size() / 2);
    VQS::BitstreamWriter writer(buffer);
    for (const Step& step : steps) {
        switch (step.call) {
            case 0:
                // One number serves as value and width: a count of 64 writes 64 bits, a count of
                // 65 none.
                writer.PutBits(step.count, static_cast<uint32_t>(step.count % 65));
                break;
            case 1:
                writer.PutByte(static_cast<uint8_t>(step.count));
                break;
            case 2:
                writer.PutU16(static_cast<uint16_t>(step.count));
                break;
            case 3:
                // Clamped because first() must not be asked for more than the data holds; Fill
                // below takes its count whole.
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

// The input's first byte picks by remainder: even values run Reader, odd ones Writer.
constexpr std::array<fuzz::EntryPoint, 2> kEntryPoints = {Reader, Writer};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunEntryPoint(data, size, kEntryPoints);
}
