// The test automation server: IDispatch objects over the stand-in's
// SdoEngine, registered as "SDOEngine.NN" (see sdo_test_server.h).
#include <windows.h>
// After windows.h, which they need.
#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>

#include <array>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/file.h"
#include "lib/text.h"
#include "lib/utf16.h"
#include "lib/win32_handles.h"
#include "sage/com/com_sdo.h"
#include "sage/com/com_variant.h"
#include "sage/com/sdo_members.h"
#include "sage/com/test_server/sdo_test_server.h"
#include "sage/local/company_folder.h"
#include "sage/local/local_sdo.h"
#include "sage/local/schema.h"

namespace kitspan {
namespace {

HMODULE gModule = nullptr;
std::atomic<long> gObjects{0};
std::atomic<long> gLocks{0};
std::atomic<int64_t> gNameLookups{0};
std::atomic<int64_t> gInvokes{0};
std::string gLastConnectionName;

// The ProgIDs the server answers to, "SDOEngine.NN" for every data version
// the program supports, each with a CLSID of its own: the version's digits
// in the first and last places of a fixed one.
struct Registration {
  int dataVersion;
  CLSID clsid;
};
std::vector<Registration> Registrations() {
  std::vector<Registration> registrations;
  for (int version = kLowestServedVersion; version <= kHighestServedVersion; ++version) {
    const auto digits = static_cast<unsigned char>((version / 10) * 16 + version % 10);
    registrations.push_back({version,
                             {0x6b1f1c00u | digits,
                              0x5a1e,
                              0x4c7e,
                              {0x9a, digits, 0x4b, 0x69, 0x74, 0x73, 0x70, digits}}});
  }
  return registrations;
}

using sdo_members::Interface;
using sdo_members::Member;

// The member of `of` that a DISPID names; kMemberCount for none.
Member MemberOfId(Interface of, DISPID id) {
  for (const sdo_members::MemberId& entry : sdo_members::MembersOf(of)) {
    if (entry.id == id) return entry.member;
  }
  return Member::kMemberCount;
}

DISPID IdOfName(Interface of, const wchar_t* name) {
  for (const sdo_members::MemberId& entry : sdo_members::MembersOf(of)) {
    const std::wstring wide = WideFromUtf8(sdo_members::NameOf(entry.member));
    if (_wcsicmp(name, wide.c_str()) == 0) return entry.id;
  }
  return DISPID_UNKNOWN;
}

// How the server behaves, from the environment variable
// KITSPAN_SDO_TEST_SERVER when an engine is made: a list of words. By
// default it is as strict as the installed library: records, header data
// and items do not answer member 0 (their default member `_Fields` has an
// id of its own), a Connect to a company of another data version than the
// engine's is refused with code 26, SetupData has the company's "NAME", and
// a posting's Update refuses a header without an account reference (code
// 63).
// "default-member": records, header data and items answer member 0 with a
// field by name, which is quicker. "connect-raises": a refused Connect
// raises an automation exception naming the cause (no code in it; LastError
// tells the code) instead of returning false. "refuse=NN": every Connect is
// refused with the library's ErrorCode NN (22 a wrong password, 23 a user in
// use, 48 the accounts program busy), for the messages each gives.
struct ServerMode {
  bool noDefaultMember = true;
  bool connectRaises = false;
  int32_t refuse = 0;
  // The refusal LastError tells of, shared by the engine's objects; a code
  // of 0 when there is none.
  std::shared_ptr<SdoLastError> refused = std::make_shared<SdoLastError>();
  // The served company's name, for SetupData's "NAME"; set at Connect.
  std::shared_ptr<std::string> companyName = std::make_shared<std::string>();
};
ServerMode ModeOfEnvironment() {
  wchar_t value[256] = {};
  const DWORD length = GetEnvironmentVariableW(L"KITSPAN_SDO_TEST_SERVER", value, 256);
  const std::wstring words = length > 0 && length < 256 ? std::wstring(value, length) : L"";
  ServerMode mode;
  mode.noDefaultMember = words.find(L"default-member") == std::wstring::npos;
  mode.connectRaises = words.find(L"connect-raises") != std::wstring::npos;
  if (const size_t at = words.find(L"refuse="); at != std::wstring::npos) {
    mode.refuse = static_cast<int32_t>(std::wcstol(words.c_str() + at + 7, nullptr, 10));
  }
  return mode;
}

// The library's text for a refusal of the server's "refuse=" mode.
std::string RefusalText(int32_t code, const std::string& user) {
  switch (code) {
    case sdo_members::error_code::kLogonPassword: return "Invalid password for " + user;
    case sdo_members::error_code::kLogonNameInUse:
      return "Unable to log on: the user name " + user + " is already in use";
    case sdo_members::error_code::kFileLockedAccountsBusy:
      return "Unable to log on: Sage 50 Accounts is busy. Please try again later.";
    default: return "Unable to log on (error " + std::to_string(code) + ")";
  }
}

// Why a call is refused, raised through EXCEPINFO.
struct Raised {
  HRESULT code;
  std::string text;
  int32_t libraryCode = 0;  // the library's ErrorCode, raised in wCode
};
[[noreturn]] void NotSupported() {
  throw Raised{DISP_E_MEMBERNOTFOUND, "Object doesn't support this property or method"};
}

// The call's arguments in the library's order (IDispatch passes them last
// first); a property put's value is not among them.
class Arguments {
 public:
  explicit Arguments(const DISPPARAMS* parameters) : parameters_(parameters) {}
  size_t size() const { return parameters_->cArgs - parameters_->cNamedArgs; }
  const VARIANT& at(size_t index) const {
    if (index >= size()) throw Raised{DISP_E_BADPARAMCOUNT, "Argument not optional"};
    return parameters_->rgvarg[parameters_->cArgs - 1 - index];
  }
  Variant value(size_t index) const { return VariantFromCom(at(index), "argument"); }
  std::string text(size_t index) const {
    const VARIANT& argument = at(index);
    if (V_VT(&argument) == VT_BSTR) return Utf8FromBstr(V_BSTR(&argument));
    return value(index).AsText();
  }
  // The value assigned by a property put.
  Variant assigned() const {
    if (parameters_->cNamedArgs != 1 || parameters_->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
      throw Raised{DISP_E_PARAMNOTOPTIONAL, "No value assigned"};
    }
    return VariantFromCom(parameters_->rgvarg[0], "assigned value");
  }

 private:
  const DISPPARAMS* parameters_;
};

void SetBool(VARIANT* result, bool value) {
  if (!result) return;
  V_VT(result) = VT_BOOL;
  V_BOOL(result) = value ? VARIANT_TRUE : VARIANT_FALSE;
}
void SetInteger(VARIANT* result, int32_t value) {
  if (!result) return;
  V_VT(result) = VT_I4;
  V_I4(result) = value;
}
void SetDouble(VARIANT* result, double value) {
  if (!result) return;
  V_VT(result) = VT_R8;
  V_R8(result) = value;
}
void SetValue(VARIANT* result, const Variant& value) {
  if (!result) return;
  UniqueVariant converted;
  VariantToCom(value, converted);
  *result = converted.get();
  VariantInit(&converted.get());  // handed over to the caller
}

// IUnknown and IDispatch with a member table; Call does the work.
class DispatchObject : public IDispatch {
 public:
  explicit DispatchObject(Interface of) : interface_(of) { ++gObjects; }
  virtual ~DispatchObject() { --gObjects; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    ++gNameLookups;
    HRESULT result = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = i == 0 ? IdOfName(interface_, names[i]) : DISPID_UNKNOWN;
      if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    }
    return result;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters,
                                   VARIANT* result, EXCEPINFO* exception, UINT*) override {
    ++gInvokes;
    if (result) VariantInit(result);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    try {
      const Member member = id == DISPID_VALUE ? Member::kMemberCount : MemberOfId(interface_, id);
      if (id != DISPID_VALUE && member == Member::kMemberCount) return DISP_E_MEMBERNOTFOUND;
      Call(member, flags, Arguments(parameters ? parameters : &none), result);
      return S_OK;
    } catch (const SdoError& error) {
      return Raise(exception, Raised{E_FAIL, error.what(), LastErrorCodeOf(error.code())});
    } catch (const Raised& raised) {
      if (raised.code == DISP_E_MEMBERNOTFOUND || raised.code == DISP_E_BADPARAMCOUNT) {
        return raised.code;
      }
      return Raise(exception, raised);
    } catch (const std::exception& error) {
      return Raise(exception, Raised{E_FAIL, error.what()});
    }
  }

 protected:
  static bool IsPut(WORD flags) { return (flags & DISPATCH_PROPERTYPUT) != 0; }
  // `member` is kMemberCount for the default member (DISPID_VALUE).
  virtual void Call(Member member, WORD flags, const Arguments& arguments, VARIANT* result) = 0;

  // Hands a new object to the caller.
  static void SetObject(VARIANT* result, DispatchObject* object) {
    if (!result) {
      object->AddRef();
      object->Release();
      return;
    }
    V_VT(result) = VT_DISPATCH;
    V_DISPATCH(result) = object;
    object->AddRef();
  }

 private:
  static HRESULT Raise(EXCEPINFO* exception, const Raised& raised) {
    if (!exception) return raised.code;
    *exception = EXCEPINFO{};
    exception->bstrSource = UniqueBstr::FromUtf8("SDOEngine").release();
    exception->bstrDescription = UniqueBstr::FromUtf8(raised.text).release();
    // The library's own code where there is one; then scode stays 0.
    if (raised.libraryCode != 0) {
      exception->wCode = static_cast<WORD>(raised.libraryCode);
    } else {
      exception->scode = raised.code;
    }
    return DISP_E_EXCEPTION;
  }

  std::atomic<long> references_{0};
  Interface interface_;
};

constexpr Member kDefault = Member::kMemberCount;

// Keeps an object alive while a COM object refers into it.
template <typename T>
using Keep = std::shared_ptr<T>;

// What a field is, as the library describes it: from the stand-in's schema
// of the object's table at the connection's data version, typed as the
// library types it. Which integers the library holds as small or tiny
// integers or as bits is the server's guess, one field of each.
struct FieldShape {
  int32_t type = sdo_members::var_type::kVarChar;
  int32_t length = 0;
  int32_t decimalPlaces = 0;
  int32_t state = sdo_members::field_state::kOptional;
};

// The time stamps the library keeps on a document's header, which the
// stand-in has no fields for: when it was made (reserved) and last changed
// (special: the library sets it at every Update). Neither can be written;
// each reads as the document's date with a time of day.
struct TimeStampField {
  const char* name;
  int32_t state;
  double timeOfDay;
};
constexpr TimeStampField kTimeStampFields[] = {
    {"RECORD_CREATE_DATE", sdo_members::field_state::kReserved, 0.25},
    {"RECORD_MODIFY_DATE", sdo_members::field_state::kSpecial, 0.75},
};
const TimeStampField* TimeStampFieldOf(std::string_view name) {
  for (const TimeStampField& field : kTimeStampFields) {
    if (name == field.name) return &field;
  }
  return nullptr;
}
FieldShape ShapeOf(const standin::TableDef* table, int dataVersion, const std::string& name,
                   std::string_view object) {
  namespace vt = sdo_members::var_type;
  if (!table) return FieldShape{};
  const standin::FieldDef& field = table->field(table->RequireIndex(name, dataVersion, object));
  switch (field.type) {
    case standin::FieldType::kText: return FieldShape{vt::kVarChar, field.MaxLength(dataVersion)};
    case standin::FieldType::kDouble: return FieldShape{vt::kDouble, 8, 2};
    case standin::FieldType::kDate: return FieldShape{vt::kDate, 8};
    case standin::FieldType::kInteger:
      if (name == "DELETED_FLAG") return FieldShape{vt::kBit, 1};
      if (name == "INVOICE_TYPE_CODE") return FieldShape{vt::kTinyInt, 1};
      if (name == "TAX_CODE") return FieldShape{vt::kSmallInt, 2};
      return FieldShape{vt::kInteger, 4};
  }
  return FieldShape{};
}

// A value as the library hands it out for a field of that shape.
void SetTyped(VARIANT* result, const Variant& value, const FieldShape& shape) {
  namespace vt = sdo_members::var_type;
  SetValue(result, value);
  if (!result || value.kind() != Variant::Kind::kInteger) return;
  const int32_t number = value.AsInt32();
  if (shape.type == vt::kBit && (number == 0 || number == 1)) {
    V_VT(result) = VT_BOOL;
    V_BOOL(result) = number ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (shape.type == vt::kTinyInt && number >= 0 && number <= 255) {
    V_VT(result) = VT_UI1;
    V_UI1(result) = static_cast<BYTE>(number);
  } else if (shape.type == vt::kSmallInt && number >= -32768 && number <= 32767) {
    V_VT(result) = VT_I2;
    V_I2(result) = static_cast<SHORT>(number);
  }
}

// A value assigned to a field of that shape, as the stand-in stores it: a
// bit is 1 or 0.
Variant Untyped(const Variant& value, const FieldShape& shape) {
  if (shape.type == sdo_members::var_type::kBit && value.kind() == Variant::Kind::kBool) {
    return Variant(int32_t{value.AsDouble() != 0 ? 1 : 0});
  }
  return value;
}

// Where an object's fields come from.
struct FieldSource {
  const standin::TableDef* table = nullptr;  // null: no fields (Pricing)
  int dataVersion = 30;
  std::string object;  // for messages
  // SetupData's "NAME", the company's name, which the stand-in keeps in its
  // setup.dta rather than among the fields; null for other objects.
  std::shared_ptr<std::string> companyName = nullptr;
  // The document date's field, for a document's header (record or
  // posting), which has the time stamps; empty for other objects.
  std::string dateField{};
};

// A time stamp of a document's header: its date with the time of day.
bool IsTimeStamp(const FieldSource& source, std::string_view name) {
  return !source.dateField.empty() && TimeStampFieldOf(name) != nullptr;
}
FieldShape TimeStampShape(std::string_view name) {
  return FieldShape{sdo_members::var_type::kTimeStamp, 8, 0, TimeStampFieldOf(name)->state};
}

// SetupData's field of the company's name.
constexpr const char* kSetupNameField = "NAME";
constexpr int32_t kSetupNameLength = 60;
bool IsSetupName(const FieldSource& source, std::string_view name) {
  return source.companyName != nullptr && name == kSetupNameField;
}
[[noreturn]] void RefuseTimeStampWrite(const std::string& name) {
  throw Raised{E_FAIL, name + " cannot be written: Sage keeps it"};
}

// A field's value as the library gives it.
void ReadField(SdoObject& record, const std::string& name, const FieldSource& source,
               VARIANT* result) {
  if (IsSetupName(source, name)) return SetValue(result, Variant(*source.companyName));
  if (IsTimeStamp(source, name)) {
    if (!result) return;
    V_VT(result) = VT_DATE;
    V_DATE(result) =
        record.Field(source.dateField).AsDayNumber() + TimeStampFieldOf(name)->timeOfDay;
    return;
  }
  SetTyped(result, record.Field(name),
           ShapeOf(source.table, source.dataVersion, name, source.object));
}

// A field of a record's Fields collection.
class FieldObject : public DispatchObject {
 public:
  FieldObject(Keep<SdoObject> record, std::string name, const FieldSource& source)
      : DispatchObject(Interface::kField),
        record_(std::move(record)),
        name_(std::move(name)),
        source_(source),
        shape_(IsSetupName(source, name_)
                   ? FieldShape{sdo_members::var_type::kVarChar, kSetupNameLength}
               : IsTimeStamp(source, name_)
                   ? TimeStampShape(name_)
                   : ShapeOf(source.table, source.dataVersion, name_, source.object)) {}

 protected:
  void Call(Member member, WORD flags, const Arguments& arguments, VARIANT* result) override {
    switch (member) {
      case Member::kName: return SetValue(result, Variant(name_));
      case Member::kType: return SetInteger(result, shape_.type);
      case Member::kLength: return SetInteger(result, shape_.length);
      case Member::kDecimalPlaces: return SetInteger(result, shape_.decimalPlaces);
      case Member::kState: return SetInteger(result, shape_.state);
      case Member::kValue:
      case kDefault:
        if (IsPut(flags)) {
          if (IsSetupName(source_, name_)) NotSupported();
          if (IsTimeStamp(source_, name_)) RefuseTimeStampWrite(name_);
          return record_->SetField(name_, Untyped(arguments.assigned(), shape_));
        }
        return ReadField(*record_, name_, source_, result);
      default: NotSupported();
    }
  }

 private:
  Keep<SdoObject> record_;
  std::string name_;
  FieldSource source_;
  FieldShape shape_;
};

class FieldsObject : public DispatchObject {
 public:
  FieldsObject(Keep<SdoObject> record, FieldSource source)
      : DispatchObject(Interface::kFields),
        record_(std::move(record)),
        source_(std::move(source)),
        names_(record_->FieldNames()) {
    if (source_.companyName) names_.push_back(kSetupNameField);
    if (!source_.dateField.empty()) {
      for (const TimeStampField& stamp : kTimeStampFields) names_.push_back(stamp.name);
    }
  }

 protected:
  void Call(Member member, WORD, const Arguments& arguments, VARIANT* result) override {
    switch (member) {
      case Member::kCount: return SetInteger(result, static_cast<int32_t>(names_.size()));
      case Member::kItem:
      case kDefault: {
        // Item(VARIANT* Index): by reference as declared, or a plain value.
        const Variant index = arguments.value(0);
        std::string name;
        if (index.IfText()) {
          name = *index.IfText();
        } else {
          const int32_t number = index.AsInt32();
          if (number < 1 || number > static_cast<int32_t>(names_.size())) {
            throw Raised{DISP_E_BADINDEX, "Subscript out of range"};
          }
          name = names_[static_cast<size_t>(number - 1)];
        }
        return SetObject(result, new FieldObject(record_, name, source_));
      }
      default: NotSupported();
    }
  }

 private:
  Keep<SdoObject> record_;
  FieldSource source_;
  std::vector<std::string> names_;
};

// The tables of a document's header and lines, by the objects' names.
struct ObjectTables {
  const standin::TableDef* own = nullptr;
  const standin::TableDef* lines = nullptr;
};
ObjectTables TablesOf(std::string_view object) {
  using standin::TableId;
  auto table = [](TableId id) { return &standin::Table(id); };
  if (object == "StockRecord") return {table(TableId::kStock)};
  if (object == "SalesRecord") return {table(TableId::kCustomer)};
  if (object == "PurchaseRecord") return {table(TableId::kSupplier)};
  if (object == "ControlData") return {table(TableId::kControl)};
  if (object == "SetupData") return {table(TableId::kSetup)};
  if (object == "InvoiceRecord" || object == "InvoicePost")
    return {table(TableId::kInvoice), table(TableId::kInvoiceLine)};
  if (object == "SOPRecord" || object == "SOPPost")
    return {table(TableId::kSalesOrder), table(TableId::kSalesOrderLine)};
  if (object == "POPRecord" || object == "POPPost")
    return {table(TableId::kPurchaseOrder), table(TableId::kPurchaseOrderLine)};
  return {};
}

// Any object of the stand-in: record set, line cursor, posting object,
// header, item or "Pricing", as the interface of its kind. Members its kind
// lacks raise the stand-in's own kNotSupported error. The objects
// CreateObject makes know their workspace (kept with the engine that owns
// it): the library stores a document at its Update, so a posting's Update
// commits it at once.
class RecordObject : public DispatchObject {
 public:
  RecordObject(Interface of, Keep<SdoObject> object, std::string name, int dataVersion,
               const ServerMode& mode, SdoWorkspace* workspace = nullptr,
               Keep<SdoEngine> engine = nullptr)
      : DispatchObject(of),
        object_(std::move(object)),
        name_(std::move(name)),
        dataVersion_(dataVersion),
        mode_(mode),
        workspace_(workspace),
        engine_(std::move(engine)),
        source_(Source()) {}

 protected:
  void Call(Member member, WORD flags, const Arguments& arguments, VARIANT* result) override {
    switch (member) {
      case kDefault: {
        if (mode_.noDefaultMember) throw Raised{DISP_E_MEMBERNOTFOUND, "No default member"};
        const std::string field = arguments.text(0);
        if (!IsPut(flags)) return ReadField(*object_, field, source_, result);
        if (IsSetupName(source_, field)) NotSupported();
        if (IsTimeStamp(source_, field)) RefuseTimeStampWrite(field);
        const FieldShape shape = ShapeOf(source_.table, dataVersion_, field, name_);
        return object_->SetField(field, Untyped(arguments.assigned(), shape));
      }
      case Member::kCount: return SetInteger(result, object_->Count());
      case Member::kMoveFirst: return SetBool(result, object_->MoveFirst());
      case Member::kMoveNext: return SetBool(result, object_->MoveNext());
      case Member::kMoveLast: return SetBool(result, object_->MoveLast());
      case Member::kFind: return SetBool(result, object_->Find(arguments.value(0).AsDouble() != 0));
      case Member::kRead: return SetBool(result, object_->Read(arguments.value(0).AsInt32()));
      case Member::kLink:
        return SetObject(result,
                         new RecordObject(Interface::kItem, Keep<SdoObject>(object_->Link()),
                                          name_ + ".Link", dataVersion_, mode_));
      case Member::kFields: return SetObject(result, new FieldsObject(object_, source_));
      case Member::kText:
        if (IsPut(flags)) return object_->SetText(arguments.assigned().AsText());
        return SetValue(result, Variant(object_->Text()));
      case Member::kType:
        if (!IsPut(flags)) NotSupported();
        return object_->SetType(arguments.assigned().AsInt16());
      case Member::kHeader:
        // The header lives as long as its posting object, which the
        // header's holder keeps.
        return SetObject(result, new RecordObject(Interface::kHeaderData,
                                                  Keep<SdoObject>(object_, &object_->Header()),
                                                  name_ + ".Header", dataVersion_, mode_));
      case Member::kItems:
        return SetObject(result, new ItemsObject(object_, name_, dataVersion_, mode_));
      case Member::kUpdate: {
        // The library saves no document without its account: a posting
        // whose header was never filled in is refused.
        if (name_.ends_with("Post") &&
            TrimSpaces(object_->Header().Field("ACCOUNT_REF").AsText()).empty()) {
          *mode_.refused = SdoLastError{SdoErrorCode::kFailed, "The account reference is empty",
                                        sdo_members::error_code::kEmptyAccountReference};
          return SetBool(result, false);
        }
        *mode_.refused = SdoLastError{};
        const bool saved = object_->Update();
        if (saved && workspace_ != nullptr) workspace_->CommitUpdates();
        return SetBool(result, saved);
      }
      case Member::kCustomerUnitPrice:
        return SetDouble(result, object_->CustomerUnitPrice(arguments.text(0), arguments.text(1)));
      case Member::kSupplierUnitPrice:
        return SetDouble(result, object_->SupplierUnitPrice(arguments.text(0), arguments.text(1)));
      default: NotSupported();
    }
  }

 private:
  // The table of this object's fields: a document's own, or its lines' for
  // a Link, an item or an Items collection's line.
  FieldSource Source() const {
    const bool lines = name_.ends_with(".Link") || name_.ends_with(".Item");
    const std::string root = name_.substr(0, name_.find('.'));
    const ObjectTables tables = TablesOf(root);
    // A document's header: the record, or a posting's Header.
    std::string dateField;
    if (!lines && tables.lines != nullptr) {
      dateField = root.starts_with("Invoice") ? "INVOICE_DATE" : "ORDER_DATE";
    }
    return FieldSource{lines ? tables.lines : tables.own, dataVersion_, name_,
                       name_ == "SetupData" ? mode_.companyName : nullptr, dateField};
  }

  // A posting object's Items collection: Add([opt] VARIANT* Index) gives a
  // new line at the end, whatever the index.
  class ItemsObject : public DispatchObject {
   public:
    ItemsObject(Keep<SdoObject> posting, std::string name, int dataVersion, const ServerMode& mode)
        : DispatchObject(Interface::kCollection),
          posting_(std::move(posting)),
          name_(std::move(name)),
          dataVersion_(dataVersion),
          mode_(mode) {}

   protected:
    void Call(Member member, WORD, const Arguments& arguments, VARIANT* result) override {
      if (member != Member::kAdd) NotSupported();
      if (arguments.size() > 1) throw Raised{DISP_E_BADPARAMCOUNT, "Too many arguments"};
      SetObject(result,
                new RecordObject(Interface::kItem, Keep<SdoObject>(posting_, &posting_->AddItem()),
                                 name_ + ".Item", dataVersion_, mode_));
    }

   private:
    Keep<SdoObject> posting_;
    std::string name_;
    int dataVersion_;
    ServerMode mode_;
  };

  Keep<SdoObject> object_;
  std::string name_;
  int dataVersion_;
  ServerMode mode_;
  SdoWorkspace* workspace_;
  Keep<SdoEngine> engine_;
  FieldSource source_;
};

class WorkspaceObject : public DispatchObject {
 public:
  WorkspaceObject(SdoWorkspace& workspace, Keep<SdoEngine> engine, const ServerMode& mode,
                  int dataVersion)
      : DispatchObject(Interface::kWorkspace),
        workspace_(workspace),
        engine_(std::move(engine)),
        mode_(mode),
        dataVersion_(dataVersion) {}

 protected:
  void Call(Member member, WORD, const Arguments& arguments, VARIANT* result) override {
    switch (member) {
      case Member::kConnect: {
        // Connect([opt] Path, [opt] Usr, [opt] Psw, [opt] Unique): the
        // path and the user name are needed, the password may be left out
        // (an empty one) and so may the connection's name.
        if (arguments.size() < 2 || arguments.size() > 4) {
          throw Raised{DISP_E_BADPARAMCOUNT, "Connect takes 2 to 4 arguments"};
        }
        gLastConnectionName = arguments.size() > 3 ? arguments.text(3) : std::string();
        const std::string user = arguments.text(1);
        const std::string password = arguments.size() > 2 ? arguments.text(2) : std::string();
        *mode_.refused = SdoLastError{};
        const std::string served = Utf8OfPath(PathFromUtf8(arguments.text(0)) / kServedFolder);
        int32_t code = mode_.refuse;
        std::string text = code != 0 ? RefusalText(code, user) : std::string();
        // The library of one data version opens only companies of that version.
        const Result<std::optional<CompanySetup>> setup = ReadStandInSetup(served);
        if (code == 0 && setup.ok() && setup->has_value() &&
            (*setup)->dataVersion != dataVersion_) {
          code = sdo_members::error_code::kWrongVersion;
          text = "The company's data is version " + std::to_string((*setup)->dataVersion) +
                 " and this is the version " + std::to_string(dataVersion_) + " SDO";
        }
        if (code != 0) {
          *mode_.refused = SdoLastError{SdoErrorCodeOfLastError(code), text, code};
          // Raised as public integration code meets it: the cause in the
          // text, the code in LastError.
          if (mode_.connectRaises) throw Raised{E_FAIL, text};
          return SetBool(result, false);
        }
        const bool connected = workspace_.Connect(served, user, password);
        if (connected) *mode_.companyName = (*setup) ? (*setup)->name : std::string();
        if (!connected && mode_.connectRaises) {
          const SdoLastError why = engine_->LastError();
          // As public integration code meets it: no code, the cause in the text.
          if (why.code == SdoErrorCode::kUserInUse) {
            throw Raised{E_FAIL, "Unable to log on: the user name " + user + " is already in use"};
          }
          throw Raised{E_FAIL, why.text.empty() ? "Unable to log on" : why.text};
        }
        return SetBool(result, connected);
      }
      case Member::kDisconnect: workspace_.Disconnect(); return;
      case Member::kCreateObject: {
        const std::string name = arguments.text(0);
        Interface of = sdo_members::InterfaceOfObject(name);
        if (of == Interface::kInterfaceCount) of = Interface::kRecord;
        return SetObject(result,
                         new RecordObject(of, Keep<SdoObject>(workspace_.CreateObject(name)), name,
                                          dataVersion_, mode_, &workspace_, engine_));
      }
      default: NotSupported();
    }
  }

 private:
  SdoWorkspace& workspace_;
  Keep<SdoEngine> engine_;
  ServerMode mode_;
  int dataVersion_;  // the data version of the library ("SDOEngine.NN")
};

class WorkspacesObject : public DispatchObject {
 public:
  WorkspacesObject(Keep<SdoEngine> engine, const ServerMode& mode, int dataVersion)
      : DispatchObject(Interface::kWorkspaces),
        engine_(std::move(engine)),
        mode_(mode),
        dataVersion_(dataVersion) {}

 protected:
  void Call(Member member, WORD, const Arguments& arguments, VARIANT* result) override {
    if (member != Member::kAdd && member != Member::kItem && member != kDefault) NotSupported();
    SetObject(result, new WorkspaceObject(engine_->Workspace(arguments.text(0)), engine_, mode_,
                                          dataVersion_));
  }

 private:
  Keep<SdoEngine> engine_;
  ServerMode mode_;
  int dataVersion_;
};

// LastError, with the library's ErrorCode numbers.
class LastErrorObject : public DispatchObject {
 public:
  explicit LastErrorObject(SdoLastError error)
      : DispatchObject(Interface::kError), error_(std::move(error)) {}

 protected:
  void Call(Member member, WORD, const Arguments&, VARIANT* result) override {
    switch (member) {
      case Member::kCode:
        return SetInteger(
            result, error_.libraryCode != 0 ? error_.libraryCode : LastErrorCodeOf(error_.code));
      case Member::kText: return SetValue(result, Variant(error_.text));
      default: NotSupported();
    }
  }

 private:
  SdoLastError error_;
};

class EngineObject : public DispatchObject {
 public:
  explicit EngineObject(int dataVersion)
      : DispatchObject(Interface::kEngine),
        engine_(CreateLocalSdoEngine()),
        mode_(ModeOfEnvironment()),
        dataVersion_(dataVersion) {}

 protected:
  void Call(Member member, WORD, const Arguments&, VARIANT* result) override {
    switch (member) {
      case Member::kWorkspaces:
        return SetObject(result, new WorkspacesObject(engine_, mode_, dataVersion_));
      case Member::kLastError:
        if (mode_.refused->libraryCode != 0) {
          return SetObject(result, new LastErrorObject(*mode_.refused));
        }
        return SetObject(result, new LastErrorObject(engine_->LastError()));
      default: NotSupported();
    }
  }

 private:
  Keep<SdoEngine> engine_;
  ServerMode mode_;
  int dataVersion_;
};

// The class of one data version's "SDOEngine.NN".
class EngineFactory : public IClassFactory {
 public:
  explicit EngineFactory(int dataVersion) : dataVersion_(dataVersion) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // One static factory for the life of the DLL.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    DispatchObject* engine = nullptr;
    try {
      engine = new EngineObject(dataVersion_);
    } catch (const std::exception&) {
      return E_OUTOFMEMORY;
    }
    engine->AddRef();
    const HRESULT result = engine->QueryInterface(iid, object);
    engine->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock ? ++gLocks : --gLocks;
    return S_OK;
  }

 private:
  int dataVersion_;
};

// One factory a data version, for the life of the DLL.
EngineFactory& FactoryOf(int dataVersion) {
  static std::vector<std::unique_ptr<EngineFactory>> factories = [] {
    std::vector<std::unique_ptr<EngineFactory>> made;
    for (int version = 0; version <= kHighestServedVersion; ++version) {
      made.push_back(std::make_unique<EngineFactory>(version));
    }
    return made;
  }();
  return *factories.at(static_cast<size_t>(dataVersion));
}

std::wstring ClsidText(const CLSID& clsid) {
  wchar_t text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return text;
}

LONG SetDefault(const std::wstring& path, const std::wstring& value,
                const wchar_t* name = nullptr) {
  UniqueHkey key;
  LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, key.receive(), nullptr);
  if (result != ERROR_SUCCESS) return result;
  return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(gModule, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

}  // namespace
}  // namespace kitspan

using namespace kitspan;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    gModule = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (const Registration& registration : Registrations()) {
    if (IsEqualCLSID(clsid, registration.clsid)) {
      return FactoryOf(registration.dataVersion).QueryInterface(iid, object);
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return gObjects == 0 && gLocks == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  const std::wstring server = ModulePath();
  if (server.empty()) return SELFREG_E_CLASS;
  const std::wstring folder = server.substr(0, server.find_last_of(L"\\/") + 1);
  for (const Registration& registration : Registrations()) {
    const std::wstring progId = L"SDOEngine." + std::to_wstring(registration.dataVersion);
    const std::wstring clsid = ClsidText(registration.clsid);
    const std::wstring classKey = L"CLSID\\" + clsid;
    // The version's own DLL, which hands the class to this one.
    const std::wstring shim =
        folder + L"kitspan_sdo_test_server_v" + std::to_wstring(registration.dataVersion) + L".dll";
    const bool hasShim = GetFileAttributesW(shim.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (SetDefault(progId, L"Kitspan test Sage Data Objects engine") != ERROR_SUCCESS ||
        SetDefault(progId + L"\\CLSID", clsid) != ERROR_SUCCESS ||
        SetDefault(classKey, progId) != ERROR_SUCCESS ||
        SetDefault(classKey + L"\\ProgID", progId) != ERROR_SUCCESS ||
        SetDefault(classKey + L"\\InprocServer32", hasShim ? shim : server) != ERROR_SUCCESS ||
        SetDefault(classKey + L"\\InprocServer32", L"Apartment", L"ThreadingModel") !=
            ERROR_SUCCESS) {
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  for (const Registration& registration : Registrations()) {
    const std::wstring progId = L"SDOEngine." + std::to_wstring(registration.dataVersion);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, progId.c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + ClsidText(registration.clsid)).c_str());
  }
  return S_OK;
}

extern "C" void KitspanTestServerCounts(TestServerCounts* counts) {
  if (!counts) return;
  counts->nameLookups = gNameLookups.load();
  counts->invokes = gInvokes.load();
  std::memset(counts->lastConnectionName, 0, sizeof counts->lastConnectionName);
  std::strncpy(counts->lastConnectionName, gLastConnectionName.c_str(),
               sizeof counts->lastConnectionName - 1);
}
