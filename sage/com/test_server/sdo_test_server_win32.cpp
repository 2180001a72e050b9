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
#include "lib/utf16.h"
#include "lib/win32_handles.h"
#include "sage/com/com_sdo.h"
#include "sage/com/com_variant.h"
#include "sage/com/test_server/sdo_test_server.h"
#include "sage/local/local_sdo.h"

namespace kitspan {
namespace {

HMODULE gModule = nullptr;
std::atomic<long> gObjects{0};
std::atomic<long> gLocks{0};
std::atomic<int64_t> gNameLookups{0};
std::atomic<int64_t> gInvokes{0};
std::string gLastConnectionName;

// The ProgIDs the server answers to, each with its CLSID.
struct Registration {
  int dataVersion;
  CLSID clsid;
};
constexpr Registration kRegistrations[] = {
    {30, {0x6b1f1c30, 0x5a1e, 0x4c7e, {0x9a, 0x30, 0x4b, 0x69, 0x74, 0x73, 0x70, 0x30}}},
    {29, {0x6b1f1c29, 0x5a1e, 0x4c7e, {0x9a, 0x29, 0x4b, 0x69, 0x74, 0x73, 0x70, 0x29}}},
};

// Every member name of every object, with its DISPID (its place + 1).
constexpr std::array<const wchar_t*, 23> kMembers = {
    L"Workspaces", L"Add",      L"Item",   L"Connect", L"Disconnect", L"CreateObject",
    L"LastError",  L"Code",     L"Text",   L"Read",    L"Count",      L"MoveFirst",
    L"MoveNext",   L"MoveLast", L"Find",   L"Link",    L"Fields",     L"Name",
    L"Value",      L"Type",     L"Header", L"Items",   L"Update"};
enum : DISPID {
  kWorkspaces = 1,
  kAdd,
  kItem,
  kConnect,
  kDisconnect,
  kCreateObject,
  kLastError,
  kCode,
  kText,
  kRead,
  kCount,
  kMoveFirst,
  kMoveNext,
  kMoveLast,
  kFind,
  kLink,
  kFields,
  kName,
  kValue,
  kType,
  kHeader,
  kItems,
  kUpdate,
  kCustomerUnitPrice,
  kSupplierUnitPrice,
};
constexpr const wchar_t* kPriceMembers[] = {L"CustomerUnitPrice", L"SupplierUnitPrice"};

bool SameName(const wchar_t* a, const wchar_t* b) { return _wcsicmp(a, b) == 0; }

DISPID IdOfName(const wchar_t* name) {
  for (size_t i = 0; i < kMembers.size(); ++i) {
    if (SameName(name, kMembers[i])) return static_cast<DISPID>(i + 1);
  }
  if (SameName(name, kPriceMembers[0])) return kCustomerUnitPrice;
  if (SameName(name, kPriceMembers[1])) return kSupplierUnitPrice;
  return DISPID_UNKNOWN;
}

// Why a call is refused, raised through EXCEPINFO.
struct Raised {
  HRESULT code;
  std::string text;
};
[[noreturn]] void NotSupported() {
  throw Raised{DISP_E_MEMBERNOTFOUND, "Object doesn't support this property or method"};
}

// The HRESULT an SdoError of the stand-in is raised with.
HRESULT HresultOf(SdoErrorCode code) {
  return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x200 + static_cast<int>(code));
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
  DispatchObject() { ++gObjects; }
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
      ids[i] = i == 0 ? IdOfName(names[i]) : DISPID_UNKNOWN;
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
      Call(id, flags, Arguments(parameters ? parameters : &none), result);
      return S_OK;
    } catch (const SdoError& error) {
      return Raise(exception, Raised{HresultOf(error.code()), error.what()});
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
  virtual void Call(DISPID id, WORD flags, const Arguments& arguments, VARIANT* result) = 0;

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
    exception->scode = raised.code;
    return DISP_E_EXCEPTION;
  }

  std::atomic<long> references_{0};
};

// Keeps an object alive while a COM object refers into it.
template <typename T>
using Keep = std::shared_ptr<T>;

// A field of a record's Fields collection.
class FieldObject : public DispatchObject {
 public:
  FieldObject(Keep<SdoObject> record, std::string name)
      : record_(std::move(record)), name_(std::move(name)) {}

 protected:
  void Call(DISPID id, WORD flags, const Arguments& arguments, VARIANT* result) override {
    switch (id) {
      case kName: return SetValue(result, Variant(name_));
      case kValue:
      case DISPID_VALUE:
        if (IsPut(flags)) return record_->SetField(name_, arguments.assigned());
        return SetValue(result, record_->Field(name_));
      default: NotSupported();
    }
  }

 private:
  Keep<SdoObject> record_;
  std::string name_;
};

class FieldsObject : public DispatchObject {
 public:
  explicit FieldsObject(Keep<SdoObject> record)
      : record_(std::move(record)), names_(record_->FieldNames()) {}

 protected:
  void Call(DISPID id, WORD, const Arguments& arguments, VARIANT* result) override {
    switch (id) {
      case kCount: return SetInteger(result, static_cast<int32_t>(names_.size()));
      case kItem:
      case DISPID_VALUE: {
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
        return SetObject(result, new FieldObject(record_, name));
      }
      default: NotSupported();
    }
  }

 private:
  Keep<SdoObject> record_;
  std::vector<std::string> names_;
};

// Any object of the stand-in: record set, line cursor, posting object,
// header, item or "Pricing". Members its kind lacks raise the stand-in's own
// kNotSupported error. The objects CreateObject makes know their workspace
// (kept with the engine that owns it): the library stores a document at its
// Update, so a posting's Update commits it at once.
class RecordObject : public DispatchObject {
 public:
  explicit RecordObject(Keep<SdoObject> object, SdoWorkspace* workspace = nullptr,
                        Keep<SdoEngine> engine = nullptr)
      : object_(std::move(object)), workspace_(workspace), engine_(std::move(engine)) {}

 protected:
  void Call(DISPID id, WORD flags, const Arguments& arguments, VARIANT* result) override {
    switch (id) {
      case DISPID_VALUE:
        if (IsPut(flags)) return object_->SetField(arguments.text(0), arguments.assigned());
        return SetValue(result, object_->Field(arguments.text(0)));
      case kCount: return SetInteger(result, object_->Count());
      case kMoveFirst: return SetBool(result, object_->MoveFirst());
      case kMoveNext: return SetBool(result, object_->MoveNext());
      case kMoveLast: return SetBool(result, object_->MoveLast());
      case kFind: return SetBool(result, object_->Find(arguments.value(0).AsDouble() != 0));
      case kRead: return SetBool(result, object_->Read(arguments.value(0).AsInt32()));
      case kLink: return SetObject(result, new RecordObject(Keep<SdoObject>(object_->Link())));
      case kFields: return SetObject(result, new FieldsObject(object_));
      case kText:
        if (IsPut(flags)) return object_->SetText(arguments.assigned().AsText());
        return SetValue(result, Variant(object_->Text()));
      case kType:
        if (!IsPut(flags)) NotSupported();
        return object_->SetType(arguments.assigned().AsInt16());
      case kHeader:
        // The header lives as long as its posting object, which the
        // header's holder keeps.
        return SetObject(result, new RecordObject(Keep<SdoObject>(object_, &object_->Header())));
      case kItems: return SetObject(result, new ItemsObject(object_));
      case kUpdate: {
        const bool saved = object_->Update();
        if (saved && workspace_ != nullptr) workspace_->CommitUpdates();
        return SetBool(result, saved);
      }
      case kCustomerUnitPrice:
        return SetDouble(result, object_->CustomerUnitPrice(arguments.text(0), arguments.text(1)));
      case kSupplierUnitPrice:
        return SetDouble(result, object_->SupplierUnitPrice(arguments.text(0), arguments.text(1)));
      default: NotSupported();
    }
  }

 private:
  // A posting object's Items collection: Add gives a new line.
  class ItemsObject : public DispatchObject {
   public:
    explicit ItemsObject(Keep<SdoObject> posting) : posting_(std::move(posting)) {}

   protected:
    void Call(DISPID id, WORD, const Arguments&, VARIANT* result) override {
      if (id != kAdd) NotSupported();
      SetObject(result, new RecordObject(Keep<SdoObject>(posting_, &posting_->AddItem())));
    }

   private:
    Keep<SdoObject> posting_;
  };

  Keep<SdoObject> object_;
  SdoWorkspace* workspace_;
  Keep<SdoEngine> engine_;
};

class WorkspaceObject : public DispatchObject {
 public:
  explicit WorkspaceObject(SdoWorkspace& workspace, Keep<SdoEngine> engine)
      : workspace_(workspace), engine_(std::move(engine)) {}

 protected:
  void Call(DISPID id, WORD, const Arguments& arguments, VARIANT* result) override {
    switch (id) {
      case kConnect: {
        // The fourth argument names the connection; it is required, as
        // integrations pass it.
        gLastConnectionName = arguments.text(3);
        const std::string served = Utf8OfPath(PathFromUtf8(arguments.text(0)) / kServedFolder);
        return SetBool(result, workspace_.Connect(served, arguments.text(1), arguments.text(2)));
      }
      case kDisconnect: workspace_.Disconnect(); return;
      case kCreateObject:
        return SetObject(
            result, new RecordObject(Keep<SdoObject>(workspace_.CreateObject(arguments.text(0))),
                                     &workspace_, engine_));
      default: NotSupported();
    }
  }

 private:
  SdoWorkspace& workspace_;
  Keep<SdoEngine> engine_;
};

class WorkspacesObject : public DispatchObject {
 public:
  explicit WorkspacesObject(Keep<SdoEngine> engine) : engine_(std::move(engine)) {}

 protected:
  void Call(DISPID id, WORD, const Arguments& arguments, VARIANT* result) override {
    if (id != kAdd && id != kItem && id != DISPID_VALUE) NotSupported();
    SetObject(result, new WorkspaceObject(engine_->Workspace(arguments.text(0)), engine_));
  }

 private:
  Keep<SdoEngine> engine_;
};

class LastErrorObject : public DispatchObject {
 public:
  explicit LastErrorObject(SdoLastError error) : error_(std::move(error)) {}

 protected:
  void Call(DISPID id, WORD, const Arguments&, VARIANT* result) override {
    switch (id) {
      case kCode: return SetInteger(result, LastErrorCodeOf(error_.code));
      case kText: return SetValue(result, Variant(error_.text));
      default: NotSupported();
    }
  }

 private:
  SdoLastError error_;
};

class EngineObject : public DispatchObject {
 public:
  EngineObject() : engine_(CreateLocalSdoEngine()) {}

 protected:
  void Call(DISPID id, WORD, const Arguments&, VARIANT* result) override {
    switch (id) {
      case kWorkspaces: return SetObject(result, new WorkspacesObject(engine_));
      case kLastError: return SetObject(result, new LastErrorObject(engine_->LastError()));
      default: NotSupported();
    }
  }

 private:
  Keep<SdoEngine> engine_;
};

class EngineFactory : public IClassFactory {
 public:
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
      engine = new EngineObject();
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
};

EngineFactory gFactory;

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
  for (const Registration& registration : kRegistrations) {
    if (IsEqualCLSID(clsid, registration.clsid)) return gFactory.QueryInterface(iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return gObjects == 0 && gLocks == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  const std::wstring server = ModulePath();
  if (server.empty()) return SELFREG_E_CLASS;
  for (const Registration& registration : kRegistrations) {
    const std::wstring progId = L"SDOEngine." + std::to_wstring(registration.dataVersion);
    const std::wstring clsid = ClsidText(registration.clsid);
    const std::wstring classKey = L"CLSID\\" + clsid;
    if (SetDefault(progId, L"Kitspan test Sage Data Objects engine") != ERROR_SUCCESS ||
        SetDefault(progId + L"\\CLSID", clsid) != ERROR_SUCCESS ||
        SetDefault(classKey, progId) != ERROR_SUCCESS ||
        SetDefault(classKey + L"\\ProgID", progId) != ERROR_SUCCESS ||
        SetDefault(classKey + L"\\InprocServer32", server) != ERROR_SUCCESS ||
        SetDefault(classKey + L"\\InprocServer32", L"Apartment", L"ThreadingModel") !=
            ERROR_SUCCESS) {
      return SELFREG_E_CLASS;
    }
  }
  return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  for (const Registration& registration : kRegistrations) {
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
