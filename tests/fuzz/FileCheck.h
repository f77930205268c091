// What a file must be when the engine reports it finished: top-level boxes that span it exactly,
// a movie box, and in a file indexed by its movie box (ISO/IEC 14496-12, 8.5 to 8.7) sample tables
// that agree on the count of samples and chunks whose bytes lie inside the file's media data.
#pragma once

#include "platform/Bytes.h"

namespace fuzz {

// Aborts, naming the fault, when the file is not so.
void CheckFinishedFile(ByteView file);

// Aborts, naming a fault of the engine, so that the fuzzer keeps the input.
[[noreturn]] void Fail(const char* what);

}  // namespace fuzz
