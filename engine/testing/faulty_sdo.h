// Test support: Sage Data Objects that fail on purpose.
//
// SdoObjectWrapper, SdoWorkspaceWrapper and SdoEngineWrapper forward every
// member to the objects they wrap, and wrap what those hand out (headers,
// items, linked lines, created objects) the same way, so a test overrides
// only the members it means to break. FaultySdoEngine is such a wrapper for
// the faults the engine must survive: a Connect that fails, a field write
// refused, an Update that returns false, saved documents that could not be
// committed.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/explode.h"
#include "engine/testing/sdo_engine_connection.h"
#include "sage/sdo.h"

namespace kitspan {

class SdoObjectWrapper : public SdoObject {
 public:
  explicit SdoObjectWrapper(SdoObject& target) : target_(target) {}
  explicit SdoObjectWrapper(std::unique_ptr<SdoObject> target)
      : owned_(std::move(target)), target_(*owned_) {}

  int32_t Count() override { return target_.Count(); }
  bool MoveFirst() override { return target_.MoveFirst(); }
  bool MoveNext() override { return target_.MoveNext(); }
  bool MoveLast() override { return target_.MoveLast(); }
  bool Find(bool partial) override { return target_.Find(partial); }
  bool Read(int32_t recordNumber) override { return target_.Read(recordNumber); }
  std::unique_ptr<SdoObject> Link() override { return Wrap(target_.Link()); }
  Variant Field(std::string_view name) override { return target_.Field(name); }
  void SetField(std::string_view name, const Variant& value) override {
    target_.SetField(name, value);
  }
  std::vector<std::string> FieldNames() override { return target_.FieldNames(); }
  std::string Text() override { return target_.Text(); }
  void SetText(const std::string& text) override { target_.SetText(text); }
  void SetType(int16_t type) override { target_.SetType(type); }
  SdoObject& Header() override { return Part(target_.Header()); }
  SdoObject& AddItem() override { return Part(target_.AddItem()); }
  bool Update() override { return target_.Update(); }
  double CustomerUnitPrice(const std::string& accountRef, const std::string& stockCode) override {
    return target_.CustomerUnitPrice(accountRef, stockCode);
  }
  double SupplierUnitPrice(const std::string& accountRef, const std::string& stockCode) override {
    return target_.SupplierUnitPrice(accountRef, stockCode);
  }

 protected:
  // How a linked object is wrapped; the wrapper of a part (header, item)
  // is made the same way and lives as long as this one.
  virtual std::unique_ptr<SdoObject> Wrap(std::unique_ptr<SdoObject> object) {
    return std::make_unique<SdoObjectWrapper>(std::move(object));
  }
  virtual std::unique_ptr<SdoObject> WrapPart(SdoObject& part) {
    return std::make_unique<SdoObjectWrapper>(part);
  }

 private:
  SdoObject& Part(SdoObject& part);

  std::unique_ptr<SdoObject> owned_;
  SdoObject& target_;
  std::map<const SdoObject*, std::unique_ptr<SdoObject>> parts_;
};

class SdoWorkspaceWrapper : public SdoWorkspace {
 public:
  explicit SdoWorkspaceWrapper(SdoWorkspace& target) : target_(target) {}
  bool Connect(const std::string& dataPath, const std::string& userName,
               const std::string& password) override {
    return target_.Connect(dataPath, userName, password);
  }
  void CommitUpdates() override { target_.CommitUpdates(); }
  bool UpdatesWaitForCommit() const override { return target_.UpdatesWaitForCommit(); }
  void DiscardUpdates() override { target_.DiscardUpdates(); }
  bool TakeForWriting() override { return target_.TakeForWriting(); }
  void Disconnect() override { target_.Disconnect(); }
  std::unique_ptr<SdoObject> CreateObject(std::string_view name) override {
    return Wrap(name, target_.CreateObject(name));
  }

 protected:
  virtual std::unique_ptr<SdoObject> Wrap(std::string_view name,
                                          std::unique_ptr<SdoObject> object) {
    (void)name;
    return std::make_unique<SdoObjectWrapper>(std::move(object));
  }

 private:
  SdoWorkspace& target_;
};

class SdoEngineWrapper : public SdoEngine {
 public:
  explicit SdoEngineWrapper(std::unique_ptr<SdoEngine> target) : target_(std::move(target)) {}
  SdoWorkspace& Workspace(std::string_view name) override;
  SdoLastError LastError() const override { return target_->LastError(); }
  std::string Version() const override { return target_->Version(); }

 protected:
  virtual std::unique_ptr<SdoWorkspace> Wrap(SdoWorkspace& workspace) {
    return std::make_unique<SdoWorkspaceWrapper>(workspace);
  }

 private:
  std::unique_ptr<SdoEngine> target_;
  std::map<std::string, std::unique_ptr<SdoWorkspace>, std::less<>> workspaces_;
};

// What FaultySdoEngine breaks. Counts run over everything made through the
// engine, from its first Connect.
struct SdoFaults {
  bool refuseConnect = false;  // Connect returns false; LastError says kFailed
  // The `occurrence`-th write of `field` to an object made by
  // CreateObject(`object`), its header or items, raises
  // SdoError(kValueRefused). Empty: none.
  std::string refusedObject;
  std::string refusedField;
  int refusedOccurrence = 1;
  // The `failedUpdate`-th Update of any posting object returns false and
  // stores nothing. 0: none.
  int failedUpdate = 0;
  // What LastError says from that Update on; empty: what the stand-in says.
  std::string failedUpdateReason;
  // The `raisingUpdate`-th Update of any posting object raises
  // SdoError(kFailed) and stores nothing, as a broken connection does. 0: none.
  int raisingUpdate = 0;
  // Every Update returns true and stores nothing, and CommitUpdates raises
  // SdoError(kFailed): the documents pending could not be stored.
  bool lostUpdates = false;
  // MoveNext of objects made by CreateObject(`stuckObject`) says it moved
  // but stays where it is, as a damaged file's index can. Empty: none.
  std::string stuckObject;

  // Find calls on objects made by CreateObject(`countedObject`), by the
  // value last written to their field `countedKey`. Empty: none counted.
  std::string countedObject;
  std::string countedKey;

  // Seen so far.
  int writesOfRefusedField = 0;
  int updates = 0;
  std::map<std::string, int> finds;
};

class FaultySdoEngine : public SdoEngineWrapper {
 public:
  // `faults` must outlive the engine.
  FaultySdoEngine(std::unique_ptr<SdoEngine> target, SdoFaults& faults);
  SdoLastError LastError() const override;

 protected:
  std::unique_ptr<SdoWorkspace> Wrap(SdoWorkspace& workspace) override;

 private:
  SdoFaults& faults_;
  bool connectRefused_ = false;
};

// The engine's connection to a stand-in company (logged in as MANAGER,
// password "secret") through a FaultySdoEngine.
class FaultyStandInConnection : public SdoEngineConnection {
 public:
  FaultyStandInConnection(std::string dataPath, SdoFaults& faults, std::string dataVersion = "30");
};

}  // namespace kitspan
