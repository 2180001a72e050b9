// Benchmarks only: an SDO engine that counts the calls made through the
// interface, by member, over everything made through it. With the installed
// library every one of these calls crosses COM, so the counts per document
// are the engine's cost on a real company.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "engine/testing/faulty_sdo.h"

namespace kitspan {

// Three nested decorators share one SdoCallCounts by reference: the engine wraps each workspace it
// is handed, the workspace wraps each object, and an object wraps the objects and parts that come
// out of it. An override adds to the tally and then forwards to its base class, so the caller
// still gets the wrapped object's own result. The enumerators index both the tally and the name
// table. Nothing here resets the counts, so they add up for as long as the same SdoCallCounts is
// in use.
enum class SdoMember {
  kCreateObject,
  kCount,
  kMoveFirst,
  kMoveNext,
  kMoveLast,
  kFind,
  kRead,
  kLink,
  kField,
  kSetField,
  kFieldNames,
  kText,
  kSetText,
  kSetType,
  kHeader,
  kAddItem,
  kUpdate,
  kPricing,
};
// Holds only while kPricing stays the last enumerator: its value 17 gives 18 slots.
inline constexpr size_t kSdoMemberCount = static_cast<size_t>(SdoMember::kPricing) + 1;

inline const char* SdoMemberName(SdoMember member) {
  // Must keep the enum's order. A name missing at the end would compile and leave a null pointer,
  // from which ReportCalls would build a std::string.
  static const char* const kNames[kSdoMemberCount] = {
      "CreateObject", "Count",   "MoveFirst", "MoveNext", "MoveLast",   "Find",
      "Read",         "Link",    "Field",     "SetField", "FieldNames", "Text",
      "SetText",      "SetType", "Header",    "AddItem",  "Update",     "Pricing"};
  return kNames[static_cast<size_t>(member)];
}

struct SdoCallCounts {
  std::array<int64_t, kSdoMemberCount> calls{};
  // Find on stock records, and the distinct codes they were asked for.
  int64_t stockFinds = 0;
  std::unordered_set<std::string> stockCodes;
  void Add(SdoMember member) { ++calls[static_cast<size_t>(member)]; }
  // stockFinds is left out because those look-ups are already in the kFind slot; adding it would
  // count them twice.
  int64_t Total() const {
    int64_t total = 0;
    for (int64_t each : calls) total += each;
    return total;
  }
};

class CountingObject : public SdoObjectWrapper {
 public:
  // `stock`: a stock record, whose look-ups are also counted by code.
  template <typename Target>
  CountingObject(Target&& target, SdoCallCounts& counts, bool stock = false)
      : SdoObjectWrapper(std::forward<Target>(target)), counts_(counts), stock_(stock) {}

  // The comma runs the tally first and returns the base's value, so a call that throws is still
  // counted.
  int32_t Count() override { return Counted(SdoMember::kCount), SdoObjectWrapper::Count(); }
  bool MoveFirst() override {
    return Counted(SdoMember::kMoveFirst), SdoObjectWrapper::MoveFirst();
  }
  bool MoveNext() override { return Counted(SdoMember::kMoveNext), SdoObjectWrapper::MoveNext(); }
  bool MoveLast() override { return Counted(SdoMember::kMoveLast), SdoObjectWrapper::MoveLast(); }
  // Counts the look-up whether or not it finds a record. Setting A, A and B with a Find after each
  // gives stockFinds 3 and two entries in stockCodes.
  bool Find(bool partial) override {
    if (stock_) {
      ++counts_.stockFinds;
      counts_.stockCodes.insert(stockCode_);
    }
    return Counted(SdoMember::kFind), SdoObjectWrapper::Find(partial);
  }
  bool Read(int32_t record) override {
    return Counted(SdoMember::kRead), SdoObjectWrapper::Read(record);
  }
  std::unique_ptr<SdoObject> Link() override {
    return Counted(SdoMember::kLink), SdoObjectWrapper::Link();
  }
  Variant Field(std::string_view name) override {
    return Counted(SdoMember::kField), SdoObjectWrapper::Field(name);
  }
  void SetField(std::string_view name, const Variant& value) override {
    Counted(SdoMember::kSetField);
    // Find does not receive the code, so it is remembered here. The field name must match exactly,
    // and moving to another record leaves the remembered code as it was.
    if (stock_ && name == "STOCK_CODE") stockCode_ = value.AsText();
    SdoObjectWrapper::SetField(name, value);
  }
  std::vector<std::string> FieldNames() override {
    return Counted(SdoMember::kFieldNames), SdoObjectWrapper::FieldNames();
  }
  std::string Text() override { return Counted(SdoMember::kText), SdoObjectWrapper::Text(); }
  void SetText(const std::string& text) override {
    Counted(SdoMember::kSetText);
    SdoObjectWrapper::SetText(text);
  }
  void SetType(int16_t type) override {
    Counted(SdoMember::kSetType);
    SdoObjectWrapper::SetType(type);
  }
  SdoObject& Header() override { return Counted(SdoMember::kHeader), SdoObjectWrapper::Header(); }
  SdoObject& AddItem() override {
    return Counted(SdoMember::kAddItem), SdoObjectWrapper::AddItem();
  }
  bool Update() override { return Counted(SdoMember::kUpdate), SdoObjectWrapper::Update(); }
  // Customer and supplier prices share the one kPricing slot.
  double CustomerUnitPrice(const std::string& account, const std::string& code) override {
    return Counted(SdoMember::kPricing), SdoObjectWrapper::CustomerUnitPrice(account, code);
  }
  double SupplierUnitPrice(const std::string& account, const std::string& code) override {
    return Counted(SdoMember::kPricing), SdoObjectWrapper::SupplierUnitPrice(account, code);
  }

 protected:
  // Adds no tally of its own, as Link and the like count themselves. The stock flag stays false,
  // so only objects made by the workspace feed the stock counts.
  std::unique_ptr<SdoObject> Wrap(std::unique_ptr<SdoObject> object) override {
    return std::make_unique<CountingObject>(std::move(object), counts_);
  }
  // The part arrives by reference, not as an owning pointer; the constructor's template accepts
  // both.
  std::unique_ptr<SdoObject> WrapPart(SdoObject& part) override {
    return std::make_unique<CountingObject>(part, counts_);
  }

 private:
  void Counted(SdoMember member) { counts_.Add(member); }
  SdoCallCounts& counts_;
  const bool stock_;
  std::string stockCode_;
};

class CountingWorkspace : public SdoWorkspaceWrapper {
 public:
  CountingWorkspace(SdoWorkspace& target, SdoCallCounts& counts)
      : SdoWorkspaceWrapper(target), counts_(counts) {}

 protected:
  std::unique_ptr<SdoObject> Wrap(std::string_view name,
                                  std::unique_ptr<SdoObject> object) override {
    // Counted once the object has been made, so a creation that throws adds nothing.
    counts_.Add(SdoMember::kCreateObject);
    return std::make_unique<CountingObject>(std::move(object), counts_, name == "StockRecord");
  }

 private:
  SdoCallCounts& counts_;
};

class CountingSdoEngine : public SdoEngineWrapper {
 public:
  // `counts` must outlive the engine.
  CountingSdoEngine(std::unique_ptr<SdoEngine> target, SdoCallCounts& counts)
      : SdoEngineWrapper(std::move(target)), counts_(counts) {}

 protected:
  std::unique_ptr<SdoWorkspace> Wrap(SdoWorkspace& workspace) override {
    return std::make_unique<CountingWorkspace>(workspace, counts_);
  }

 private:
  // Explode declares its counts before the connection, so they are destroyed after it.
  SdoCallCounts& counts_;
};

}  // namespace kitspan
