/*
 * Turns the configured ProgID into a class, creates its object and reads two text properties from
 * it by name. A failure at any of these steps gives an empty optional, so the caller learns that
 * there is no answer but not why.
 */
#include <windows.h>
// After windows.h:
#include <oleauto.h>

#include <string>

#include "lib/utf16.h"
#include "lib/win32_handles.h"
#include "sage/application_object.h"

namespace kitspan {
namespace {

// A text property read late-bound; nothing when the object lacks it.
std::optional<std::string> TextProperty(IDispatch* object, const wchar_t* name) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
    return std::nullopt;
  }
  DISPPARAMS none{};
  VARIANT value;
  VariantInit(&value);
  if (FAILED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value,
                            nullptr, nullptr))) {
    return std::nullopt;
  }
  std::optional<std::string> text;
  // Converts in place, so a property of another type is accepted if COM can turn it into text. A
  // null BSTR counts as no value, while an allocated one of length 0 gives an empty text.
  if (SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR)) && value.bstrVal) {
    text = Utf8FromWide(std::wstring(value.bstrVal, SysStringLen(value.bstrVal)));
  }
  // Frees the BSTR, which is possible now because `text` holds its own converted copy.
  VariantClear(&value);
  return text;
}

}  // namespace

std::optional<SageApplicationObjectReply> QuerySageApplicationObject(RegistryStore& registry) {
  const Result<std::string> setting =
      registry.GetRegistryValue(kProgramAppName, kProgramSection, kApplicationObjectProgIdKey);
  // A setting that cannot be read and one that is empty both mean the default ProgID.
  const std::string progId =
      setting.ok() && !setting->empty() ? *setting : std::string(kDefaultApplicationObjectProgId);
  // Declared before `object` so that it is destroyed after it: the interface must be released
  // while COM is still initialised.
  ComApartment apartment;
  CLSID objectClass;
  if (FAILED(CLSIDFromProgID(WideFromUtf8(progId).c_str(), &objectClass))) return std::nullopt;
  ComPtr<IDispatch> object;
  if (FAILED(CoCreateInstance(objectClass, nullptr, CLSCTX_ALL, IID_IDispatch,
                              object.receiveVoid()))) {
    return std::nullopt;
  }
  const std::optional<std::string> dataPath = TextProperty(object.get(), L"DataPath");
  const std::optional<std::string> userName = TextProperty(object.get(), L"UserName");
  // Half an answer counts as none: a data path without a user name gives nothing.
  if (!dataPath || !userName) return std::nullopt;
  return SageApplicationObjectReply{*dataPath, *userName};
}

}  // namespace kitspan
