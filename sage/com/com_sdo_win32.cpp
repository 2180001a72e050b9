#include <windows.h>

#include "sage/com/com_sdo.h"
// After windows.h, which they need.
#include <ole2.h>
#include <oleauto.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "lib/text.h"
#include "lib/utf16.h"
#include "lib/win32_handles.h"
#include "sage/com/com_variant.h"
#include "sage/com/sdo_members.h"
#include "sage/com/sdo_registration.h"
#include "sage/company_path.h"

namespace kitspan {
namespace {

std::atomic<int64_t> gNameLookups{0};

using sdo_members::kMemberCount;
using sdo_members::Member;

std::string_view MemberName(Member member) { return sdo_members::NameOf(member); }

// How an object type's fields are reached by name: through its default
// member (one call), or through Fields.Item(name) then Value, which every
// object declares. Found out at the first field of the type.
enum class FieldPath { kNotTried, kDefaultMember, kFieldsItem };

// The DISPIDs of one object type, looked up on first use. DISPID_UNKNOWN:
// not looked up yet.
struct DispatchType {
  std::string name;
  std::array<DISPID, kMemberCount> ids;
  FieldPath fieldPath = FieldPath::kNotTried;
  // What the library declares of each field met (its Type, Length,
  // DecimalPlaces and State), read once per connection.
  struct FieldInfo {
    int32_t type = 0;
    int32_t length = 0;
    int32_t decimalPlaces = 0;
    int32_t state = sdo_members::field_state::kOptional;
  };
  std::unordered_map<std::string, FieldInfo, TextHash, std::equal_to<>> fields;
  // The fields the program reads, copies and fingerprints (FieldNames), once
  // per connection.
  std::optional<std::vector<std::string>> fieldNames;
  // Every field the library declares, upper-cased: read once per connection,
  // when a field could not be read, to tell an unknown name from a failure.
  std::optional<std::unordered_set<std::string>> declared;
  explicit DispatchType(std::string typeName) : name(std::move(typeName)) {
    ids.fill(DISPID_UNKNOWN);
  }
};

// What every object of one engine shares: COM on this thread (kept for as
// long as any object lives, in case the caller's own ends first), the DISPID
// cache by object type and the field names as BSTRs (a run names the same
// few fields millions of times).
struct Shared {
  ComApartment com;  // first: it goes last
  std::map<std::string, std::unique_ptr<DispatchType>, std::less<>> types;
  std::unordered_map<std::string, UniqueBstr, TextHash, std::equal_to<>> fieldNames;

  // A new connection reads its fields' types and lengths afresh.
  void ForgetFieldInfo() {
    for (auto& [name, type] : types) {
      type->fields.clear();
      type->fieldNames.reset();
      type->declared.reset();
    }
  }

  DispatchType& Type(std::string_view name) {
    auto found = types.find(name);
    if (found == types.end()) {
      found =
          types.emplace(std::string(name), std::make_unique<DispatchType>(std::string(name))).first;
    }
    return *found->second;
  }

  BSTR FieldName(std::string_view name) {
    auto found = fieldNames.find(name);
    if (found == fieldNames.end()) {
      found = fieldNames.emplace(std::string(name), UniqueBstr::FromUtf8(name)).first;
    }
    return found->second.get();
  }
};

// --- Conversions at the boundary ---

SdoErrorCode ErrorCodeOfHresult(HRESULT result) {
  switch (result) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
    case E_NOTIMPL: return SdoErrorCode::kNotSupported;
    case DISP_E_TYPEMISMATCH:
    case DISP_E_OVERFLOW: return SdoErrorCode::kValueRefused;
    default: return SdoErrorCode::kFailed;
  }
}

[[noreturn]] void RaiseFailure(std::string_view what, HRESULT result) {
  throw SdoError(ErrorCodeOfHresult(result), WindowsError(what, result).message());
}

// What the library's ErrorCode numbers mean to the program.
struct LastErrorCode {
  int32_t code;
  SdoErrorCode meaning;
};
constexpr LastErrorCode kLastErrorCodes[] = {
    {sdo_members::error_code::kNone, SdoErrorCode::kNone},
    {sdo_members::error_code::kNotConnected, SdoErrorCode::kNotConnected},
    {sdo_members::error_code::kInvalidKey, SdoErrorCode::kInvalidKey},
    {sdo_members::error_code::kInvalidValue, SdoErrorCode::kValueRefused},
    {sdo_members::error_code::kLogonFail, SdoErrorCode::kLoginFailed},
    {sdo_members::error_code::kLogonPassword, SdoErrorCode::kWrongPassword},
    {sdo_members::error_code::kLogonNameInUse, SdoErrorCode::kUserInUse},
    {sdo_members::error_code::kLogonExclusive, SdoErrorCode::kCompanyExclusive},
    {sdo_members::error_code::kBadDataPath, SdoErrorCode::kInvalidDataPath},
    {sdo_members::error_code::kWrongVersion, SdoErrorCode::kWrongDataVersion},
    {sdo_members::error_code::kLogonUserCountExceeded, SdoErrorCode::kTooManyUsers},
    {sdo_members::error_code::kReadOnlyAccess, SdoErrorCode::kReadOnly},
    {sdo_members::error_code::kFileLockedAccountsBusy, SdoErrorCode::kBusy},
};

// An automation exception the library raised, with its description apart.
class RaisedError : public SdoError {
 public:
  RaisedError(SdoErrorCode code, const std::string& text, int32_t libraryCode,
              std::string description, HRESULT hresult)
      : SdoError(code, text, libraryCode),
        description_(std::move(description)),
        hresult_(hresult) {}
  const std::string& description() const { return description_; }
  HRESULT hresult() const { return hresult_; }

 private:
  std::string description_;
  HRESULT hresult_;
};

// A raised automation error, in the library's own words: its HRESULT means
// nothing to the user who reads them in a row or a message, so it is named
// only when the library gave no words. The library's ErrorCode, where it
// gives one (in wCode), tells the meaning.
[[noreturn]] void RaiseException(std::string_view what, EXCEPINFO& info) {
  if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
  UniqueBstr source(info.bstrSource);
  UniqueBstr description(info.bstrDescription);
  UniqueBstr helpFile(info.bstrHelpFile);
  const HRESULT code =
      info.scode != 0 ? info.scode : static_cast<HRESULT>(0x80040000u + info.wCode);
  std::string text = description.ToUtf8();
  SdoErrorCode meaning = ErrorCodeOfHresult(code);
  const int32_t libraryCode = info.wCode;
  if (libraryCode != 0) meaning = SdoErrorCodeOfLastError(libraryCode);
  if (text.empty()) {
    text = std::string(what) + " failed";
    throw RaisedError(meaning,
                      text + " (Sage gave no reason, only the code " + HresultHex(code) + ")",
                      libraryCode, text, code);
  }
  throw RaisedError(meaning, text, libraryCode, text, code);
}

// True for a call the object has no member for.
bool NamesNoMember(HRESULT result) {
  return result == DISP_E_MEMBERNOTFOUND || result == DISP_E_UNKNOWNNAME;
}

// An argument that refers to a BSTR the caller keeps.
VARIANT BstrArgument(BSTR text) {
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_BSTR;
  V_BSTR(&argument) = text;
  return argument;
}

VARIANT IntegerArgument(int32_t value) {
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_I4;
  V_I4(&argument) = value;
  return argument;
}

VARIANT BoolArgument(bool value) {
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_BOOL;
  V_BOOL(&argument) = value ? VARIANT_TRUE : VARIANT_FALSE;
  return argument;
}

// --- Calls ---

// An IDispatch of a known object type.
class Dispatch {
 public:
  Dispatch(ComPtr<IDispatch> object, DispatchType& type, std::shared_ptr<Shared> shared)
      : shared_(std::move(shared)), object_(std::move(object)), type_(&type) {}

  const std::shared_ptr<Shared>& shared() const { return shared_; }
  const std::string& typeName() const { return type_->name; }
  DispatchType& type() const { return *type_; }

  // Calls a member: a method or property get (`arguments` in the library's
  // order), or a property put of `arguments` (the value last).
  UniqueVariant Call(Member member, WORD flags, std::span<const VARIANT> arguments = {}) {
    return Invoke(Id(member), flags, arguments, MemberName(member));
  }
  // The default member (a record's field by name, a field's value).
  UniqueVariant CallDefault(WORD flags, std::span<const VARIANT> arguments, std::string_view what) {
    return Invoke(DISPID_VALUE, flags, arguments, what);
  }
  // The same, false when the object has no default member.
  bool TryDefault(WORD flags, std::span<const VARIANT> arguments, std::string_view what,
                  UniqueVariant& result) {
    return TryInvoke(DISPID_VALUE, flags, arguments, what, result);
  }

  // A member that gives an object, as an object of the type `childType`.
  Dispatch Child(Member member, std::string_view childType,
                 std::span<const VARIANT> arguments = {}) {
    UniqueVariant result = Call(member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments);
    return AsObject(result, childType, MemberName(member));
  }

  Dispatch AsObject(UniqueVariant& result, std::string_view childType, std::string_view what) {
    VARIANT scratch;
    const VARIANT& value = Dereferenced(result.get(), scratch);
    if (V_VT(&value) != VT_DISPATCH || V_DISPATCH(&value) == nullptr) {
      throw SdoError(SdoErrorCode::kFailed, std::string(what) + " gave no object");
    }
    return Dispatch(ComPtr<IDispatch>::Share(V_DISPATCH(&value)), shared_->Type(childType),
                    shared_);
  }

  Variant Get(Member member, std::span<const VARIANT> arguments = {}) {
    UniqueVariant result = Call(member, DISPATCH_METHOD | DISPATCH_PROPERTYGET, arguments);
    return VariantFromCom(result.get(), MemberName(member));
  }
  bool GetBool(Member member, std::span<const VARIANT> arguments = {}) {
    return Get(member, arguments).AsDouble() != 0;
  }
  void Put(Member member, const VARIANT& value) {
    Call(member, DISPATCH_PROPERTYPUT, std::span<const VARIANT>(&value, 1));
  }

 private:
  DISPID Id(Member member) {
    DISPID& id = type_->ids[static_cast<size_t>(member)];
    if (id != DISPID_UNKNOWN) return id;
    std::wstring wide = WideFromUtf8(MemberName(member));
    LPOLESTR name = wide.data();
    ++gNameLookups;
    const HRESULT result = object_->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(result)) {
      id = DISPID_UNKNOWN;
      RaiseFailure(type_->name + " has no member " + std::string(MemberName(member)), result);
    }
    return id;
  }

  UniqueVariant Invoke(DISPID id, WORD flags, std::span<const VARIANT> arguments,
                       std::string_view what) {
    UniqueVariant result;
    if (!TryInvoke(id, flags, arguments, what, result)) {
      RaiseFailure(std::string(what) + " failed", DISP_E_MEMBERNOTFOUND);
    }
    return result;
  }

  // False when the object names no such member; any other failure raises.
  bool TryInvoke(DISPID id, WORD flags, std::span<const VARIANT> arguments, std::string_view what,
                 UniqueVariant& result) {
    // IDispatch takes the arguments last first.
    constexpr size_t kMostArguments = 8;
    VARIANT reversed[kMostArguments];
    const size_t count = std::min(arguments.size(), kMostArguments);
    for (size_t i = 0; i < count; ++i) reversed[i] = arguments[count - 1 - i];
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS parameters{reversed, nullptr, static_cast<UINT>(count), 0};
    if (flags & DISPATCH_PROPERTYPUT) {
      parameters.rgdispidNamedArgs = &put;
      parameters.cNamedArgs = 1;
    }
    EXCEPINFO exception{};
    UINT badArgument = 0;
    const HRESULT called = object_->Invoke(
        id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
        (flags & DISPATCH_PROPERTYPUT) ? nullptr : result.receive(), &exception, &badArgument);
    if (called == DISP_E_EXCEPTION) RaiseException(what, exception);
    if (NamesNoMember(called)) return false;
    if (FAILED(called)) RaiseFailure(std::string(what) + " failed", called);
    return true;
  }

  std::shared_ptr<Shared> shared_;  // first: the object is released before COM may go
  ComPtr<IDispatch> object_;
  DispatchType* type_;
};

// --- The objects ---

class ComObject : public SdoObject {
 public:
  explicit ComObject(Dispatch dispatch) : dispatch_(std::move(dispatch)) {}

  int32_t Count() override { return dispatch_.Get(Member::kCount).AsInt32(); }
  bool MoveFirst() override { return dispatch_.GetBool(Member::kMoveFirst); }
  bool MoveNext() override { return dispatch_.GetBool(Member::kMoveNext); }
  bool MoveLast() override { return dispatch_.GetBool(Member::kMoveLast); }
  bool Find(bool partial) override {
    const VARIANT argument = BoolArgument(partial);
    return dispatch_.GetBool(Member::kFind, std::span<const VARIANT>(&argument, 1));
  }
  bool Read(int32_t recordNumber) override {
    const VARIANT argument = IntegerArgument(recordNumber);
    return dispatch_.GetBool(Member::kRead, std::span<const VARIANT>(&argument, 1));
  }
  std::unique_ptr<SdoObject> Link() override {
    return std::make_unique<ComObject>(
        dispatch_.Child(Member::kLink, dispatch_.typeName() + ".Link"));
  }

  // A field by name. A name the library does not declare is unknown,
  // whatever the library raised for it (the program reads fields that
  // earlier data versions lack, and tells them apart from a failure).
  Variant Field(std::string_view name) override {
    try {
      return FieldThroughCom(name);
    } catch (const SdoError& error) {
      if (error.code() == SdoErrorCode::kUnknownField) throw;
      bool declared = true;
      try {
        declared = Declares(name);
      } catch (const SdoError&) {
        // The list could not be read either: the first failure says more.
      }
      if (declared) throw;
      const std::string text = error.what();
      throw SdoError(SdoErrorCode::kUnknownField,
                     text.find(name) != std::string::npos
                         ? text
                         : dispatch_.typeName() + " has no field " + std::string(name));
    }
  }

  // Through the default member where the object type answers it, else
  // Fields.Item(name) then Value.
  Variant FieldThroughCom(std::string_view name) {
    DispatchType& type = dispatch_.type();
    if (type.fieldPath != FieldPath::kFieldsItem) {
      const VARIANT argument = BstrArgument(dispatch_.shared()->FieldName(name));
      UniqueVariant result;
      if (dispatch_.TryDefault(DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                               std::span<const VARIANT>(&argument, 1), name, result)) {
        type.fieldPath = FieldPath::kDefaultMember;
        if (V_VT(&result.get()) == VT_DISPATCH) {
          // A field object: its value is its default member.
          Dispatch field = dispatch_.AsObject(result, dispatch_.typeName() + ".Field", name);
          UniqueVariant value = field.CallDefault(DISPATCH_PROPERTYGET, {}, name);
          return Canonical(name, value.get());
        }
        return Canonical(name, result.get());
      }
      type.fieldPath = FieldPath::kFieldsItem;
    }
    UniqueVariant value = FieldObject(name).Call(Member::kValue, DISPATCH_PROPERTYGET);
    return Canonical(name, value.get());
  }
  void SetField(std::string_view name, const Variant& value) override {
    const DispatchType::FieldInfo& info = InfoOf(name);
    // The library fills in a posting's special and reserved fields itself.
    if (IsPostingPart() && !MayBeWritten(info)) return;
    UniqueVariant converted;
    ValueForField(name, value, info, converted);
    DispatchType& type = dispatch_.type();
    if (type.fieldPath != FieldPath::kFieldsItem) {
      const VARIANT arguments[] = {BstrArgument(dispatch_.shared()->FieldName(name)),
                                   converted.get()};
      UniqueVariant ignored;
      if (dispatch_.TryDefault(DISPATCH_PROPERTYPUT, arguments, name, ignored)) {
        type.fieldPath = FieldPath::kDefaultMember;
        return;
      }
      type.fieldPath = FieldPath::kFieldsItem;
    }
    FieldObject(name).Put(Member::kValue, converted.get());
  }
  // The fields the program takes part in: every field the library declares
  // but its special and reserved ones, which it keeps itself (neither
  // written nor restored by the program, so neither copied nor
  // fingerprinted). Each field's declaration is read with its name.
  std::vector<std::string> FieldNames() override {
    DispatchType& type = dispatch_.type();
    if (type.fieldNames) return *type.fieldNames;
    Dispatch fields = dispatch_.Child(Member::kFields, dispatch_.typeName() + ".Fields");
    const int32_t count = fields.Get(Member::kCount).AsInt32();
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t i = 1; i <= count; ++i) {
      const VARIANT index = IntegerArgument(i);
      Dispatch field = fields.Child(Member::kItem, dispatch_.typeName() + ".Field",
                                    std::span<const VARIANT>(&index, 1));
      std::string name = field.Get(Member::kName).AsText();
      const DispatchType::FieldInfo info = Declaration(field);
      type.fields.insert_or_assign(name, info);
      if (MayBeWritten(info)) names.push_back(std::move(name));
    }
    type.fieldNames = names;
    return names;
  }
  std::string Text() override { return dispatch_.Get(Member::kText).AsText(); }
  void SetText(const std::string& text) override {
    UniqueVariant converted;
    VariantToCom(Variant(text), converted);
    dispatch_.Put(Member::kText, converted.get());
  }

  void SetType(int16_t type) override {
    VARIANT argument;
    VariantInit(&argument);
    V_VT(&argument) = VT_I2;
    V_I2(&argument) = type;
    dispatch_.Put(Member::kType, argument);
  }
  SdoObject& Header() override {
    if (!header_) {
      header_ = std::make_unique<ComObject>(
          dispatch_.Child(Member::kHeader, dispatch_.typeName() + ".Header"));
    }
    return *header_;
  }
  SdoObject& AddItem() override {
    if (!items_) {
      items_ = std::make_unique<Dispatch>(
          dispatch_.Child(Member::kItems, dispatch_.typeName() + ".Items"));
    }
    added_.push_back(
        std::make_unique<ComObject>(items_->Child(Member::kAdd, dispatch_.typeName() + ".Item")));
    return *added_.back();
  }
  bool Update() override { return dispatch_.GetBool(Member::kUpdate); }

  double CustomerUnitPrice(const std::string& accountRef, const std::string& stockCode) override {
    return Price(Member::kCustomerUnitPrice, accountRef, stockCode);
  }
  double SupplierUnitPrice(const std::string& accountRef, const std::string& stockCode) override {
    return Price(Member::kSupplierUnitPrice, accountRef, stockCode);
  }

 private:
  double Price(Member member, const std::string& accountRef, const std::string& stockCode) {
    const UniqueBstr account = UniqueBstr::FromUtf8(accountRef);
    const UniqueBstr stock = UniqueBstr::FromUtf8(stockCode);
    const VARIANT arguments[] = {BstrArgument(account.get()), BstrArgument(stock.get())};
    return dispatch_.Get(member, arguments).AsDouble();
  }

  bool Declares(std::string_view name) {
    DispatchType& type = dispatch_.type();
    if (!type.declared) {
      Dispatch fields = dispatch_.Child(Member::kFields, dispatch_.typeName() + ".Fields");
      const int32_t count = fields.Get(Member::kCount).AsInt32();
      std::unordered_set<std::string> names;
      for (int32_t i = 1; i <= count; ++i) {
        const VARIANT index = IntegerArgument(i);
        Dispatch field = fields.Child(Member::kItem, dispatch_.typeName() + ".Field",
                                      std::span<const VARIANT>(&index, 1));
        names.insert(ToUpperAscii(field.Get(Member::kName).AsText()));
      }
      type.declared = std::move(names);
    }
    return type.declared->contains(ToUpperAscii(name));
  }

  // Fields.Item(name), the index passed by reference as the library
  // declares it.
  Dispatch FieldObject(std::string_view name) {
    Dispatch fields = dispatch_.Child(Member::kFields, dispatch_.typeName() + ".Fields");
    VARIANT index = BstrArgument(dispatch_.shared()->FieldName(name));
    VARIANT byReference;
    VariantInit(&byReference);
    V_VT(&byReference) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&byReference) = &index;
    return fields.Child(Member::kItem, dispatch_.typeName() + ".Field",
                        std::span<const VARIANT>(&byReference, 1));
  }

  // A posting's header or one of its items, whose fields the program writes.
  bool IsPostingPart() const {
    const std::string& name = dispatch_.typeName();
    return name.ends_with(".Header") || name.ends_with(".Item");
  }
  static bool MayBeWritten(const DispatchType::FieldInfo& info) {
    return info.state != sdo_members::field_state::kSpecial &&
           info.state != sdo_members::field_state::kReserved;
  }

  // What the library declares of a field. A library that does not declare
  // the decimal places or the state of its fields has them as 0 (optional).
  static DispatchType::FieldInfo Declaration(Dispatch& field) {
    DispatchType::FieldInfo info;
    info.type = field.Get(Member::kType).AsInt32();
    info.length = field.Get(Member::kLength).AsInt32();
    for (auto [member, into] : {std::pair{Member::kDecimalPlaces, &info.decimalPlaces},
                                std::pair{Member::kState, &info.state}}) {
      try {
        *into = field.Get(member).AsInt32();
      } catch (const SdoError& error) {
        if (error.code() != SdoErrorCode::kNotSupported) throw;
      }
    }
    return info;
  }

  // The field's declaration, read once per connection.
  const DispatchType::FieldInfo& InfoOf(std::string_view name) {
    auto& cache = dispatch_.type().fields;
    auto found = cache.find(name);
    if (found != cache.end()) return found->second;
    Dispatch field = FieldObject(name);
    return cache.emplace(std::string(name), Declaration(field)).first->second;
  }

  // A value read, in the one form the program holds it in whichever way it
  // came, by the field's declared type, so that the same document gives the
  // same values as the stand-in's: a bit as the whole number 1 or 0, a
  // float as the double of its shortest decimal text, a time stamp as its
  // day number with the time of day as the fraction (a date as its whole
  // day). Values of no other kind need the declaration.
  Variant Canonical(std::string_view name, const VARIANT& raw) {
    namespace vt = sdo_members::var_type;
    VARIANT scratch;
    const VARIANT& value = Dereferenced(raw, scratch);
    const VARTYPE kind = V_VT(&value);
    if (kind == VT_R4) {
      char text[32];
      const auto written = std::to_chars(text, text + sizeof text, V_R4(&value));
      return Variant(std::strtod(std::string(text, written.ptr).c_str(), nullptr));
    }
    if (kind != VT_BOOL && kind != VT_DATE) return VariantFromCom(value, name);
    const DispatchType::FieldInfo& info = InfoOf(name);
    if (kind == VT_BOOL && info.type == vt::kBit) {
      return Variant(int32_t{V_BOOL(&value) != VARIANT_FALSE ? 1 : 0});
    }
    if (kind == VT_DATE && info.type == vt::kTimeStamp) return Variant(double{V_DATE(&value)});
    return VariantFromCom(value, name);
  }

  // The value as the field's type holds it: a text never longer than the
  // field's Length, written in the program's own form for text fields;
  // numbers, dates, time stamps (with their time of day) and bits as the
  // library types them. Texts for other fields go as they are, for the
  // library to read.
  void ValueForField(std::string_view name, const Variant& value,
                     const DispatchType::FieldInfo& info, UniqueVariant& out) {
    namespace vt = sdo_members::var_type;
    if (info.type == vt::kVarChar || info.type == vt::kLongVarChar) {
      const std::string text = value.AsText();
      VariantToCom(Variant(text), out);
      if (info.length > 0 && SysStringLen(V_BSTR(&out.get())) > static_cast<UINT>(info.length)) {
        throw SdoError(
            SdoErrorCode::kValueRefused,
            std::string(name) + " is longer than " + std::to_string(info.length) + " characters");
      }
      return;
    }
    VariantToCom(value, out);
    if (value.IsEmpty() || value.IfText()) return;
    VARTYPE wanted = VT_EMPTY;
    switch (info.type) {
      case vt::kInteger: wanted = VT_I4; break;
      case vt::kSmallInt: wanted = VT_I2; break;
      case vt::kTinyInt: wanted = VT_UI1; break;
      case vt::kDouble: wanted = VT_R8; break;
      case vt::kFloat: wanted = VT_R4; break;
      case vt::kDate:
      case vt::kTimeStamp: wanted = VT_DATE; break;
      case vt::kBit: wanted = VT_BOOL; break;
      default: return;
    }
    if (V_VT(&out.get()) == wanted) return;
    UniqueVariant changed;
    if (FAILED(VariantChangeType(changed.receive(), &out.get(), 0, wanted))) {
      throw SdoError(SdoErrorCode::kValueRefused,
                     std::string(name) + " cannot hold \"" + value.AsText() + "\"");
    }
    out = std::move(changed);
  }

  Dispatch dispatch_;
  std::unique_ptr<ComObject> header_;
  std::unique_ptr<Dispatch> items_;
  std::vector<std::unique_ptr<ComObject>> added_;
};

// What a raised Connect's text says of the cause, where no code does.
SdoErrorCode MeaningOfConnectText(const std::string& text) {
  const std::string upper = ToUpperAscii(text);
  if (upper.find("IN USE") != std::string::npos ||
      upper.find("ALREADY LOGGED IN") != std::string::npos) {
    return SdoErrorCode::kUserInUse;
  }
  if (upper.find("BUSY") != std::string::npos) return SdoErrorCode::kBusy;
  return SdoErrorCode::kFailed;
}

// The library's own code in a raised error's HRESULT: an interface error
// (FACILITY_ITF) whose low word is one of the ErrorCode values the program
// gives a meaning; 0 for any other HRESULT.
int32_t LibraryCodeOfHresult(HRESULT result) {
  if (HRESULT_FACILITY(result) != FACILITY_ITF || !FAILED(result)) return 0;
  const int32_t code = HRESULT_CODE(result);
  return SdoErrorCodeOfLastError(code) != SdoErrorCode::kFailed ? code : 0;
}

// How long a run waits for another run through the library to let go of
// the company: the other commits at least once a second.
constexpr DWORD kLongestWriterWait = 10000;

// The company taken for writing by one Kitspan connection at a time on this
// machine, as the stand-in takes it: the installed library stores each
// document at its Update and has no such wait of its own. A named mutex
// per company (however its path is written) and a count of the times a
// writer let it go, in a named shared counter, so that a connection knows
// whether another wrote since it last looked.
class CompanyWriterLock {
 public:
  explicit CompanyWriterLock(const std::string& dataPath) {
    // FNV-1a of the company's comparable path: the same name in every process.
    uint64_t hash = 14695981039346656037ull;
    for (const char c : ComparableCompanyPath(dataPath)) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char hex[17];
    snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    const std::wstring name = L"Kitspan-Company-" + WideFromUtf8(hex);
    // Users of one terminal server share the machine's namespace; where that
    // is not allowed, the session's.
    for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
      mutex_.reset(CreateMutexW(nullptr, FALSE, (space + name + L"-Writer").c_str()));
      mapping_.reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(LONG64), (space + name + L"-Written").c_str()));
      if (mutex_ && mapping_) break;
    }
    if (mapping_) {
      written_ = static_cast<volatile LONG64*>(
          MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, sizeof(LONG64)));
    }
    if (written_) seen_ = InterlockedCompareExchange64(written_, 0, 0);
  }
  ~CompanyWriterLock() {
    LetGo();
    if (written_) UnmapViewOfFile(const_cast<LONG64*>(written_));
  }
  CompanyWriterLock(const CompanyWriterLock&) = delete;
  CompanyWriterLock& operator=(const CompanyWriterLock&) = delete;

  // True when another writer let the company go since this one last looked.
  bool Take() {
    if (held_ || !mutex_ || !written_) return false;
    const DWORD waited = WaitForSingleObject(mutex_.get(), kLongestWriterWait);
    if (waited == WAIT_TIMEOUT) {
      throw SdoError(SdoErrorCode::kFailed,
                     "another Kitspan run is changing this company and has not let it go");
    }
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return false;
    held_ = true;
    const LONG64 now = InterlockedCompareExchange64(written_, 0, 0);
    const bool changed = now != seen_ || waited == WAIT_ABANDONED;
    seen_ = now;
    return changed;
  }
  void LetGo() {
    if (!held_) return;
    seen_ = InterlockedIncrement64(written_);
    held_ = false;
    ReleaseMutex(mutex_.get());
  }

 private:
  UniqueKernelHandle mutex_;
  UniqueKernelHandle mapping_;
  volatile LONG64* written_ = nullptr;
  LONG64 seen_ = 0;
  bool held_ = false;
};

class ComWorkspace : public SdoWorkspace {
 public:
  ComWorkspace(Dispatch dispatch, std::string connectionName,
               std::function<SdoLastError()> lastError)
      : dispatch_(std::move(dispatch)),
        connectionName_(std::move(connectionName)),
        lastError_(std::move(lastError)) {}

  // The one place that knows what Connect takes: the data path, the user
  // name, the password and the name of the connection, unique to this one
  // (UniqueConnectionName). A Connect that raises is a failed login like
  // one that returns false: it raises SdoError with its cause read as the
  // library tells it, its code first (the exception's wCode, a library code
  // in its scode, then the engine's LastError), its words only when none
  // gives a code.
  bool Connect(const std::string& dataPath, const std::string& userName,
               const std::string& password) override {
    dispatch_.shared()->ForgetFieldInfo();
    const UniqueBstr path = UniqueBstr::FromUtf8(dataPath);
    const UniqueBstr user = UniqueBstr::FromUtf8(userName);
    UniqueBstr secret = UniqueBstr::FromUtf8(password);
    const UniqueBstr name = UniqueBstr::FromUtf8(UniqueConnectionName(connectionName_));
    const VARIANT arguments[] = {BstrArgument(path.get()), BstrArgument(user.get()),
                                 BstrArgument(secret.get()), BstrArgument(name.get())};
    // The password does not linger in freed memory.
    auto forget = [&] {
      SecureZeroMemory(secret.get(), SysStringLen(secret.get()) * sizeof(wchar_t));
    };
    try {
      writer_.reset();
      const bool connected = dispatch_.GetBool(Member::kConnect, arguments);
      forget();
      if (connected) writer_ = std::make_unique<CompanyWriterLock>(dataPath);
      return connected;
    } catch (const RaisedError& raised) {
      forget();
      int32_t code = raised.libraryCode();
      if (code == 0) code = LibraryCodeOfHresult(raised.hresult());
      std::string text = raised.description();
      if (code == 0 && lastError_) {
        try {
          const SdoLastError last = lastError_();
          code = last.libraryCode;
          if (text.empty()) text = last.text;
        } catch (const SdoError&) {
          // No LastError to read: the words are all there is.
        }
      }
      const SdoErrorCode meaning =
          code != 0 ? SdoErrorCodeOfLastError(code) : MeaningOfConnectText(text);
      throw SdoError(meaning, text, code);
    } catch (...) {
      forget();
      throw;
    }
  }
  // The library stores each document at its Update: a commit only lets the
  // company go for other runs.
  void CommitUpdates() override {
    if (writer_) writer_->LetGo();
  }
  bool UpdatesWaitForCommit() const override { return false; }
  void DiscardUpdates() override {
    if (writer_) writer_->LetGo();
  }
  // Waits, as the stand-in does, for another Kitspan run through the
  // library to let the company go; true when another wrote since this
  // connection last took it, so that the document is read again.
  bool TakeForWriting() override { return writer_ && writer_->Take(); }
  void Disconnect() override {
    writer_.reset();
    dispatch_.Call(Member::kDisconnect, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
  }
  std::unique_ptr<SdoObject> CreateObject(std::string_view name) override {
    const UniqueBstr kind = UniqueBstr::FromUtf8(name);
    const VARIANT argument = BstrArgument(kind.get());
    UniqueVariant result =
        dispatch_.Call(Member::kCreateObject, DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                       std::span<const VARIANT>(&argument, 1));
    if (V_VT(&result.get()) != VT_DISPATCH || V_DISPATCH(&result.get()) == nullptr) {
      throw SdoError(SdoErrorCode::kUnknownObject,
                     "CreateObject(\"" + std::string(name) + "\") gave no object");
    }
    return std::make_unique<ComObject>(dispatch_.AsObject(result, name, "CreateObject"));
  }

 private:
  Dispatch dispatch_;
  std::string connectionName_;
  std::function<SdoLastError()> lastError_;
  std::unique_ptr<CompanyWriterLock> writer_;
};

class ComEngine : public SdoEngine {
 public:
  ComEngine(std::shared_ptr<Shared> shared, ComPtr<IDispatch> engine, std::string version,
            std::string connectionName)
      : shared_(std::move(shared)),
        engine_(std::move(engine), shared_->Type("SDOEngine"), shared_),
        version_(std::move(version)),
        connectionName_(std::move(connectionName)) {}

  SdoWorkspace& Workspace(std::string_view name) override {
    auto found = workspaces_.find(name);
    if (found != workspaces_.end()) return *found->second;
    Dispatch workspaces = engine_.Child(Member::kWorkspaces, "Workspaces");
    const UniqueBstr workspaceName = UniqueBstr::FromUtf8(name);
    const VARIANT argument = BstrArgument(workspaceName.get());
    Dispatch workspace =
        workspaces.Child(Member::kAdd, "Workspace", std::span<const VARIANT>(&argument, 1));
    auto added = std::make_unique<ComWorkspace>(std::move(workspace), connectionName_,
                                                [this] { return LastError(); });
    return *workspaces_.emplace(std::string(name), std::move(added)).first->second;
  }

  SdoLastError LastError() const override {
    Dispatch error = engine_.Child(Member::kLastError, "LastError");
    const int32_t code = error.Get(Member::kCode).AsInt32();
    return SdoLastError{SdoErrorCodeOfLastError(code), error.Get(Member::kText).AsText(), code};
  }

  std::string Version() const override { return version_; }

 private:
  std::shared_ptr<Shared> shared_;
  mutable Dispatch engine_;
  std::string version_;
  std::string connectionName_;
  std::map<std::string, std::unique_ptr<ComWorkspace>, std::less<>> workspaces_;
};

// A library that is registered but could not be started: every use says why.
class BrokenEngine : public SdoEngine {
 public:
  BrokenEngine(std::string version, std::string why)
      : version_(std::move(version)), why_(std::move(why)) {}
  SdoWorkspace& Workspace(std::string_view) override {
    throw SdoError(SdoErrorCode::kFailed, why_);
  }
  SdoLastError LastError() const override { return SdoLastError{SdoErrorCode::kFailed, why_}; }
  std::string Version() const override { return version_; }

 private:
  std::string version_;
  std::string why_;
};

}  // namespace

SdoErrorCode SdoErrorCodeOfLastError(int32_t code) {
  for (const LastErrorCode& entry : kLastErrorCodes) {
    if (entry.code == code) return entry.meaning;
  }
  return SdoErrorCode::kFailed;
}

int32_t LastErrorCodeOf(SdoErrorCode code) {
  for (const LastErrorCode& entry : kLastErrorCodes) {
    if (entry.meaning == code) return entry.code;
  }
  return 3;  // sdoException: a failure of no more particular kind
}

int64_t ComSdoNameLookups() { return gNameLookups.load(); }

std::string UniqueConnectionName(const std::string& programName) {
  static std::atomic<uint32_t> made{0};
  SYSTEMTIME now;
  GetSystemTime(&now);
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%04u%02u%02u%02u%02u%02u%03u", now.wYear, now.wMonth, now.wDay,
           now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  return programName + "-" + std::to_string(GetCurrentProcessId()) + "-" + stamp + "-" +
         std::to_string(++made);
}

std::unique_ptr<SdoEngine> CreateComSdoEngine(int dataVersion, const std::string& connectionName) {
  const std::optional<RegisteredSdo> registration = FindSdoRegistration(dataVersion, kProgramBits);
  if (!registration) return nullptr;
  auto shared = std::make_shared<Shared>();
  if (!shared->com.status().ok()) {
    return std::make_unique<BrokenEngine>(registration->version, shared->com.status().message());
  }
  const std::wstring progId = L"SDOEngine." + std::to_wstring(dataVersion);
  CLSID clsid;
  HRESULT result = CLSIDFromProgID(progId.c_str(), &clsid);
  if (FAILED(result)) return nullptr;
  ComPtr<IDispatch> engine;
  result =
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, engine.receiveVoid());
  if (FAILED(result)) {
    return std::make_unique<BrokenEngine>(
        registration->version,
        WindowsError("The Sage v" + std::to_string(dataVersion) + " SDO could not be started",
                     result)
            .message());
  }
  return std::make_unique<ComEngine>(std::move(shared), std::move(engine), registration->version,
                                     connectionName);
}

}  // namespace kitspan
