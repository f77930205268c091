// The two comparisons of values that the grid makes: whether a typed text gives the value that is
// pending already (so that nothing is set), and whether a parameter's pending value differs from
// its effective one (so that its row is drawn in bold).
#pragma once

#include <windows.h>

#include <oaidl.h>

namespace proppages {

// Both null, or the same type and equal contents; the small integer types compare directly, the
// others by the system's comparison in the user's locale.
bool VariantsEqual(const VARIANT& left, const VARIANT& right);

// The types or the contents differ; arrays differ in their element type, element size, dimensions,
// bounds or any element, and variants inside them compare the same way.
bool VariantsDiffer(const VARIANT& left, const VARIANT& right);

}  // namespace proppages
