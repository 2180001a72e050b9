/*
 * Turns automation VARIANTs into the program's Variant values and back. Reading first goes through
 * Dereferenced, so the type switch in VariantFromCom sees a plain value; types without a case of
 * their own get one try as a double before SdoError is thrown. Writing picks one VARIANT type for
 * each kind of value and leaves the result in the caller's UniqueVariant.
 */
#include <cmath>
#include <string>

#include "sage/com/com_variant.h"
#include "sage/sdo.h"

namespace kitspan {

// The value behind a by-reference VARIANT.
const VARIANT& Dereferenced(const VARIANT& value, VARIANT& scratch) {
  if (!(V_VT(&value) & VT_BYREF)) return value;
  // The result is the caller's own VARIANT, with scratch left untouched, so it is valid only as
  // long as the referenced one.
  if (V_VT(&value) == (VT_VARIANT | VT_BYREF)) return *V_VARIANTREF(&value);
  VariantInit(&scratch);
  // A shallow copy of the pointed-to value; it owns nothing, so it is never cleared.
  const VARTYPE type = V_VT(&value) & ~VT_BYREF;
  V_VT(&scratch) = type;
  switch (type) {
    case VT_I2: V_I2(&scratch) = *V_I2REF(&value); break;
    case VT_I4: V_I4(&scratch) = *V_I4REF(&value); break;
    case VT_R4: V_R4(&scratch) = *V_R4REF(&value); break;
    case VT_R8: V_R8(&scratch) = *V_R8REF(&value); break;
    case VT_CY: V_CY(&scratch) = *V_CYREF(&value); break;
    case VT_DATE: V_DATE(&scratch) = *V_DATEREF(&value); break;
    case VT_BOOL: V_BOOL(&scratch) = *V_BOOLREF(&value); break;
    case VT_BSTR: V_BSTR(&scratch) = *V_BSTRREF(&value); break;
    case VT_DISPATCH: V_DISPATCH(&scratch) = *V_DISPATCHREF(&value); break;
    // Any other referenced type is marked VT_ERROR, with no value copied.
    default: V_VT(&scratch) = VT_ERROR; break;
  }
  return scratch;
}

Variant VariantFromCom(const VARIANT& raw, std::string_view what) {
  // Needs no initialising here: Dereferenced sets it before returning it. It must live as long as
  // `value`, which may refer to it.
  VARIANT scratch;
  const VARIANT& value = Dereferenced(raw, scratch);
  switch (V_VT(&value)) {
    case VT_EMPTY:
    case VT_NULL: return Variant();
    case VT_I1: return Variant(static_cast<int32_t>(V_I1(&value)));
    case VT_UI1: return Variant(static_cast<int32_t>(V_UI1(&value)));  // a tiny integer
    case VT_I2: return Variant(static_cast<int16_t>(V_I2(&value)));
    case VT_UI2: return Variant(static_cast<int32_t>(V_UI2(&value)));
    case VT_I4: return Variant(static_cast<int32_t>(V_I4(&value)));
    case VT_R4: return Variant(static_cast<double>(V_R4(&value)));
    case VT_R8: return Variant(V_R8(&value));
    // A currency is a 64-bit integer counting ten-thousandths: 123400 becomes 12.34.
    case VT_CY: return Variant(static_cast<double>(V_CY(&value).int64) / 10000.0);
    case VT_DATE:
      // Whole days: the time of day is not part of a document date.
      return Variant(SdoDate{static_cast<int32_t>(std::floor(V_DATE(&value)))});
    case VT_BOOL: return Variant(V_BOOL(&value) != VARIANT_FALSE);
    case VT_BSTR: return Variant(Utf8FromBstr(V_BSTR(&value)));
    default: {
      // Other numbers (bytes, unsigned, 64-bit, decimal) as a double.
      UniqueVariant converted;
      // The conversion writes to a separate VARIANT, so the caller's value is kept. Whole numbers
      // beyond 2^53 may be rounded.
      if (SUCCEEDED(
              VariantChangeType(converted.receive(), const_cast<VARIANT*>(&value), 0, VT_R8))) {
        return Variant(V_R8(&converted.get()));
      }
      // The type number is the one after dereferencing, without VT_BYREF.
      throw SdoError(SdoErrorCode::kFailed, std::string(what) + " gave a value of type " +
                                                std::to_string(V_VT(&value)) +
                                                ", which the program cannot use");
    }
  }
}

// The VARIANT of a value. A text becomes a new BSTR, owned by `out`.
void VariantToCom(const Variant& value, UniqueVariant& out) {
  VARIANT& raw = *out.receive();
  switch (value.kind()) {
    case Variant::Kind::kEmpty: break;
    case Variant::Kind::kBool:
      V_VT(&raw) = VT_BOOL;
      // VARIANT_TRUE is -1, not 1, so a C++ bool can't be stored directly.
      V_BOOL(&raw) = value.AsDouble() != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case Variant::Kind::kInteger:
      V_VT(&raw) = VT_I4;
      V_I4(&raw) = value.AsInt32();
      break;
    case Variant::Kind::kDouble:
      V_VT(&raw) = VT_R8;
      V_R8(&raw) = value.AsDouble();
      break;
    case Variant::Kind::kDate:
      V_VT(&raw) = VT_DATE;
      V_DATE(&raw) = value.AsDayNumber();
      break;
    case Variant::Kind::kText:
      V_VT(&raw) = VT_BSTR;
      // release() hands the string over to the VARIANT; otherwise the temporary would free it at
      // the end of this statement.
      V_BSTR(&raw) = UniqueBstr::FromUtf8(*value.IfText()).release();
      break;
  }
}

}  // namespace kitspan
