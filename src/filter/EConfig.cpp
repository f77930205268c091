#include "filter/EConfig.h"

namespace ZOLTMUX {

bool MainSettingsDiffer(const EConfig& a, const EConfig& b) {
    return a.compatibility != b.compatibility || a.index_at_beginning != b.index_at_beginning ||
           a.fragmented_index != b.fragmented_index || a.fragment_duration != b.fragment_duration;
}

}  // namespace ZOLTMUX
