// VARIANT <-> Variant: the one place where automation values become the
// program's values and back (windows build only). Used by the adapter and by
// the test automation server.
#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <ole2.h>
#include <oleauto.h>

#include <string_view>

#include "lib/win32_handles.h"
#include "sage/variant.h"

namespace kitspan {

// The value of a VARIANT: VT_EMPTY and VT_NULL are empty; VT_I1, VT_UI1
// (a tiny integer), VT_I2, VT_UI2 and VT_I4 whole numbers; VT_R4, VT_R8 and VT_CY doubles; VT_DATE the whole day
// (the time of day cut off); VT_BOOL; VT_BSTR as UTF-8; by-reference
// variants as the value they refer to; other numbers as doubles. Anything
// else raises SdoError naming `what`.
Variant VariantFromCom(const VARIANT& value, std::string_view what);

// The VARIANT of a value: empty, VT_BOOL, VT_I4, VT_R8, VT_DATE or VT_BSTR
// (a new BSTR, owned by `out`).
void VariantToCom(const Variant& value, UniqueVariant& out);

// The value behind a by-reference VARIANT, as a shallow copy in `scratch`
// that owns nothing; `value` itself when it is not by reference.
const VARIANT& Dereferenced(const VARIANT& value, VARIANT& scratch);

}  // namespace kitspan
