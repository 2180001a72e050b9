// The Sage Data Objects members the program meets, by the library's
// interfaces, with the dispatch ids its type library gives them. One table
// for both sides: the adapter calls members by these names (looking their ids
// up through GetIDsOfNames, since nothing may assume an id), and the test
// automation server answers at these ids, as the installed library does.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kitspan::sdo_members {

// The members the program calls.
enum class Member {
  kWorkspaces,
  kAdd,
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
  kItem,
  kName,
  kLength,
  kValue,
  kType,
  kHeader,
  kItems,
  kUpdate,
  kCustomerUnitPrice,
  kSupplierUnitPrice,
  kDecimalPlaces,
  kState,
  kMemberCount,
};
inline constexpr size_t kMemberCount = static_cast<size_t>(Member::kMemberCount);

inline constexpr std::array<std::string_view, kMemberCount> kMemberNames = {
    "Workspaces",
    "Add",
    "Connect",
    "Disconnect",
    "CreateObject",
    "LastError",
    "Code",
    "Text",
    "Read",
    "Count",
    "MoveFirst",
    "MoveNext",
    "MoveLast",
    "Find",
    "Link",
    "Fields",
    "Item",
    "Name",
    "Length",
    "Value",
    "Type",
    "Header",
    "Items",
    "Update",
    "CustomerUnitPrice",
    "SupplierUnitPrice",
    "DecimalPlaces",
    "State",
};

constexpr std::string_view NameOf(Member member) {
  return kMemberNames[static_cast<size_t>(member)];
}

// The library's interfaces that the program's objects are.
enum class Interface {
  kEngine,      // ISDOEngine
  kWorkspaces,  // IWorkspaces
  kError,       // ISDOError
  kWorkspace,   // IWorkSpace
  kFields,      // IFields
  kField,       // IField
  kRecord,  // IInvoiceRecord, ISopRecord, IPopRecord, IStockRecord, ISalesRecord, IPurchaseRecord
  kControlData,  // IControlData
  kSetupData,    // ISetupData
  kPricing,      // IPricing
  kInvoicePost,  // IInvoicePost
  kOrderPost,    // ISopPost, IPopPost
  kHeaderData,   // IHeaderData
  kCollection,   // ISDOCollection (a posting object's Items)
  kItem,         // IInvoiceItem, ISopItem, IPopItem (a document's lines, a posting's new line)
  kInterfaceCount,
};

struct MemberId {
  Member member;
  int32_t id;
};

// The dispatch ids of an interface's members that the program calls; every
// record kind has the same ids for them, and so have the three item kinds.
namespace ids {
using enum Member;
inline constexpr MemberId kEngineIds[] = {{kWorkspaces, 1}, {kLastError, 2}};
inline constexpr MemberId kWorkspacesIds[] = {{kCount, 1}, {kAdd, 2}, {kItem, 5}};
inline constexpr MemberId kErrorIds[] = {{kCode, 1}, {kText, 2}};
inline constexpr MemberId kWorkspaceIds[] = {
    {kName, 1}, {kConnect, 4}, {kCreateObject, 5}, {kDisconnect, 6}};
inline constexpr MemberId kFieldsIds[] = {{kCount, 1}, {kItem, 2}};
inline constexpr MemberId kFieldIds[] = {{kName, 1}, {kLength, 2}, {kDecimalPlaces, 3},
                                         {kType, 4}, {kValue, 6},  {kState, 7}};
inline constexpr MemberId kRecordIds[] = {
    {kLink, 65537},      {kFields, 131073},   {kCount, 131074},  {kMoveFirst, 131076},
    {kMoveLast, 131077}, {kMoveNext, 131078}, {kUpdate, 131082}, {kFind, 131084}};
inline constexpr MemberId kControlDataIds[] = {{kFields, 65538}, {kRead, 65539}, {kCount, 65542}};
inline constexpr MemberId kSetupDataIds[] = {{kFields, 65538},   {kRead, 65539},
                                             {kCount, 65542},    {kMoveFirst, 65549},
                                             {kMoveLast, 65550}, {kMoveNext, 65551}};
inline constexpr MemberId kPricingIds[] = {{kCustomerUnitPrice, 1}, {kSupplierUnitPrice, 2}};
inline constexpr MemberId kInvoicePostIds[] = {
    {kType, 1}, {kUpdate, 2}, {kHeader, 131073}, {kItems, 131074}};
inline constexpr MemberId kOrderPostIds[] = {{kUpdate, 1}, {kHeader, 131073}, {kItems, 131074}};
inline constexpr MemberId kHeaderDataIds[] = {{kCount, 131073},    {kMoveFirst, 131075},
                                              {kMoveLast, 131076}, {kMoveNext, 131077},
                                              {kFields, 196610},   {kRead, 196611}};
inline constexpr MemberId kCollectionIds[] = {{kCount, 1}, {kAdd, 4}, {kItem, 5}};
inline constexpr MemberId kItemIds[] = {{kText, 1},         {kCount, 65537},    {kMoveFirst, 65539},
                                        {kMoveLast, 65540}, {kMoveNext, 65541}, {kFields, 131074},
                                        {kRead, 131075}};
}  // namespace ids

constexpr std::span<const MemberId> MembersOf(Interface of) {
  switch (of) {
    case Interface::kEngine: return ids::kEngineIds;
    case Interface::kWorkspaces: return ids::kWorkspacesIds;
    case Interface::kError: return ids::kErrorIds;
    case Interface::kWorkspace: return ids::kWorkspaceIds;
    case Interface::kFields: return ids::kFieldsIds;
    case Interface::kField: return ids::kFieldIds;
    case Interface::kRecord: return ids::kRecordIds;
    case Interface::kControlData: return ids::kControlDataIds;
    case Interface::kSetupData: return ids::kSetupDataIds;
    case Interface::kPricing: return ids::kPricingIds;
    case Interface::kInvoicePost: return ids::kInvoicePostIds;
    case Interface::kOrderPost: return ids::kOrderPostIds;
    case Interface::kHeaderData: return ids::kHeaderDataIds;
    case Interface::kCollection: return ids::kCollectionIds;
    case Interface::kItem: return ids::kItemIds;
    case Interface::kInterfaceCount: break;
  }
  return {};
}

// The interface of the object CreateObject makes of a name; kInterfaceCount
// for a name the program does not create.
constexpr Interface InterfaceOfObject(std::string_view name) {
  for (std::string_view record : {"StockRecord", "InvoiceRecord", "SOPRecord", "POPRecord",
                                  "SalesRecord", "PurchaseRecord"}) {
    if (name == record) return Interface::kRecord;
  }
  if (name == "ControlData") return Interface::kControlData;
  if (name == "SetupData") return Interface::kSetupData;
  if (name == "Pricing") return Interface::kPricing;
  if (name == "InvoicePost") return Interface::kInvoicePost;
  if (name == "SOPPost" || name == "POPPost") return Interface::kOrderPost;
  return Interface::kInterfaceCount;
}

// The library's ErrorCode values the program gives a meaning of its own.
namespace error_code {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kNotConnected = 16;
inline constexpr int32_t kInvalidKey = 17;
inline constexpr int32_t kInvalidValue = 18;
inline constexpr int32_t kLogonFail = 21;
inline constexpr int32_t kLogonPassword = 22;
inline constexpr int32_t kLogonNameInUse = 23;
inline constexpr int32_t kLogonExclusive = 24;
inline constexpr int32_t kBadDataPath = 25;
inline constexpr int32_t kWrongVersion = 26;
inline constexpr int32_t kLogonUserCountExceeded = 30;
inline constexpr int32_t kReadOnlyAccess = 32;
inline constexpr int32_t kFileLockedAccountsBusy = 48;
inline constexpr int32_t kEmptyAccountReference = 63;
}  // namespace error_code

// The library's FieldState values of IField.State.
namespace field_state {
inline constexpr int32_t kOptional = 0;
inline constexpr int32_t kRequired = 1;
inline constexpr int32_t kSpecial = 2;
inline constexpr int32_t kReserved = 3;
}  // namespace field_state

// The library's VarType values of IField.Type.
namespace var_type {
inline constexpr int32_t kVarChar = 12;
inline constexpr int32_t kLongVarChar = -1;
inline constexpr int32_t kInteger = 4;
inline constexpr int32_t kSmallInt = 5;
inline constexpr int32_t kTinyInt = -6;
inline constexpr int32_t kDouble = 8;
inline constexpr int32_t kFloat = 6;
inline constexpr int32_t kTimeStamp = 11;
inline constexpr int32_t kDate = 9;
inline constexpr int32_t kBit = -7;
}  // namespace var_type

}  // namespace kitspan::sdo_members
