// Reads a file of boxes from the input, as the library's read side would read a file from a disk,
// then writes every box that was read back into memory: hostile sizes, counts and nesting must end
// in a refusal, never in a box placed outside the input, a read outside it or an allocation that
// the input cannot back.
#include <algorithm>
#include <memory>

#include "BytesReader.h"
#include "MP4BOX/BOX_BASE.h"
#include "MP4BOX/MP4IOWriteMemory.h"

namespace {

// Every box that was read lies within its parent, after the sibling before it: reading never
// places a box where the input does not hold it.
void CheckPlaces(const ZOLT_BOX::BOX_BASE& parent, int64_t begin, int64_t end) {
    int64_t next = begin;
    for (const std::unique_ptr<ZOLT_BOX::BOX_BASE>& box : parent.children) {
        if (!box) {
            continue;
        }
        if (box->offset < next || box->size < 8 || box->size > end - box->offset) {
            __builtin_trap();
        }
        next = box->offset + box->size;
        CheckPlaces(*box, box->offset + 8, next);
    }
}

// Room for what the boxes write back: a read box never writes more than a few times its size.
constexpr int32_t kWriteRoom = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::BytesReader reader(ByteView(data, size));
    ZOLT_BOX::BOX_BASE file;
    int64_t left = static_cast<int64_t>(size);
    if (FAILED(file.ReadChildren(&reader, &left))) {
        return 0;
    }
    CheckPlaces(file, 0, static_cast<int64_t>(size));
    ZOLTMUX::MP4IOWriteMemory memory;
    if (FAILED(memory.Allocate(kWriteRoom))) {
        return 0;
    }
    for (const std::unique_ptr<ZOLT_BOX::BOX_BASE>& box : file.children) {
        if (box) {
            memory.SetBase(0);
            (void)box->Write(&memory);
        }
    }
    return 0;
}
