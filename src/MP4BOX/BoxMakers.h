// The rows of the generator's table: each family of boxes lists the type codes that it reads, and
// how to make the box for each.
#pragma once

#include <span>

#include "MP4BOX/BOX_BASE.h"

namespace ZOLT_BOX {

struct BoxMaker {
    uint32_t type;
    std::unique_ptr<BOX_BASE> (*make)(uint32_t type);
};

// For a class whose constructor knows its type.
template <class Box>
std::unique_ptr<BOX_BASE> Make(uint32_t) {
    return std::make_unique<Box>();
}

// For a class that serves several types.
template <class Box, auto... Extra>
std::unique_ptr<BOX_BASE> MakeTyped(uint32_t type) {
    return std::make_unique<Box>(type, Extra...);
}

std::span<const BoxMaker> MovieBoxMakers();
std::span<const BoxMaker> FragmentBoxMakers();
std::span<const BoxMaker> SampleTableBoxMakers();
std::span<const BoxMaker> SampleEntryBoxMakers();

}  // namespace ZOLT_BOX
