/*
 * Keeps spare units for reuse in one first-in, first-out list per type, each capped at
 * kMaxUnitsPerKind.
 */
#include "muxer/video/AccessUnit.h"

namespace ZOLTMUX {

void AcessUnitCashe::Put(std::unique_ptr<AcessUnitBase> unit) {
    auto& list = lists_[unit->type];
    // When the list is full, the unit is destroyed on return.
    if (list.size() < kMaxUnitsPerKind) {
        list.push_back(std::move(unit));
    }
}

std::unique_ptr<AcessUnitBase> AcessUnitCashe::Get(uint32_t type) {
    // Uses find, so asking for an unknown type adds no empty list.
    const auto found = lists_.find(type);
    if (found == lists_.end() || found->second.empty()) {
        return nullptr;
    }
    std::unique_ptr<AcessUnitBase> unit = std::move(found->second.front());
    found->second.pop_front();
    return unit;
}

}  // namespace ZOLTMUX
