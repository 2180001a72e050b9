/*
 * Puts a layer over an SDO engine that passes calls through until one matches a fault the test has
 * set. The engine wraps its workspaces, a workspace wraps the objects it creates, and each object
 * hands its creation name and the shared SdoFaults down to its header, items and links. Faults are
 * therefore matched by the name given to CreateObject, and the counters run across all objects.
 * LastError reads the same state to explain a failure.
 */
#include "engine/testing/faulty_sdo.h"

#include <utility>

#include "sage/local/local_sdo.h"

namespace kitspan {

// Keyed by the part's address, so asking again for the same header returns the same wrapper along
// with the state it holds.
SdoObject& SdoObjectWrapper::Part(SdoObject& part) {
  std::unique_ptr<SdoObject>& wrapper = parts_[&part];
  if (!wrapper) wrapper = WrapPart(part);
  return *wrapper;
}

SdoWorkspace& SdoEngineWrapper::Workspace(std::string_view name) {
  auto found = workspaces_.find(name);
  if (found == workspaces_.end()) {
    found = workspaces_.emplace(std::string(name), Wrap(target_->Workspace(name))).first;
  }
  return *found->second;
}

namespace {

// An object made by CreateObject(root), or a part or link of one.
class FaultyObject : public SdoObjectWrapper {
 public:
  template <typename Target>
  FaultyObject(Target&& target, std::string root, SdoFaults& faults)
      : SdoObjectWrapper(std::forward<Target>(target)), root_(std::move(root)), faults_(faults) {}

  void SetField(std::string_view name, const Variant& value) override {
    // The count comes last in the condition, so only matching writes advance it. With
    // refusedOccurrence 2, the first match is stored, the second throws before reaching the
    // target, and the third is stored again.
    if (!faults_.refusedField.empty() && name == faults_.refusedField &&
        root_ == faults_.refusedObject &&
        ++faults_.writesOfRefusedField == faults_.refusedOccurrence) {
      throw SdoError(SdoErrorCode::kValueRefused,
                     "The value for " + std::string(name) + " was refused");
    }
    if (!faults_.countedObject.empty() && root_ == faults_.countedObject &&
        name == faults_.countedKey) {
      key_ = value.AsText();
    }
    SdoObjectWrapper::SetField(name, value);
  }

  bool Find(bool partial) override {
    // Counted before the search runs, so a Find that fails counts too; one made before the key is
    // written counts under the empty string.
    if (!faults_.countedObject.empty() && root_ == faults_.countedObject) ++faults_.finds[key_];
    return SdoObjectWrapper::Find(partial);
  }

  bool MoveNext() override {
    // The target is not moved, so a loop that ends only when MoveNext returns false would never
    // end.
    if (!faults_.stuckObject.empty() && root_ == faults_.stuckObject) return true;
    return SdoObjectWrapper::MoveNext();
  }

  bool Update() override {
    ++faults_.updates;
    // The order decides when faults coincide: raising wins over returning false, and both win over
    // lostUpdates. With failedUpdate 2, the first and third Updates still go through.
    if (faults_.updates == faults_.raisingUpdate)
      throw SdoError(SdoErrorCode::kFailed, "the connection to Sage broke (a test's fault)");
    if (faults_.updates == faults_.failedUpdate) return false;
    if (faults_.lostUpdates) return true;
    return SdoObjectWrapper::Update();
  }

 protected:
  std::unique_ptr<SdoObject> Wrap(std::unique_ptr<SdoObject> object) override {
    return std::make_unique<FaultyObject>(std::move(object), root_, faults_);
  }
  std::unique_ptr<SdoObject> WrapPart(SdoObject& part) override {
    return std::make_unique<FaultyObject>(part, root_, faults_);
  }

 private:
  std::string root_;
  SdoFaults& faults_;
  std::string key_;  // the counted key as last written
};

class FaultyWorkspace : public SdoWorkspaceWrapper {
 public:
  FaultyWorkspace(SdoWorkspace& target, SdoFaults& faults, bool& connectRefused)
      : SdoWorkspaceWrapper(target), faults_(faults), connectRefused_(connectRefused) {}

  bool Connect(const std::string& dataPath, const std::string& userName,
               const std::string& password) override {
    // Set on each Connect, so a later attempt that is let through also clears the refusal
    // LastError reports.
    connectRefused_ = faults_.refuseConnect;
    if (connectRefused_) return false;
    return SdoWorkspaceWrapper::Connect(dataPath, userName, password);
  }

  void CommitUpdates() override {
    if (faults_.lostUpdates)
      throw SdoError(SdoErrorCode::kFailed, "the disk is full (a test's fault)");
    SdoWorkspaceWrapper::CommitUpdates();
  }

 protected:
  std::unique_ptr<SdoObject> Wrap(std::string_view name,
                                  std::unique_ptr<SdoObject> object) override {
    return std::make_unique<FaultyObject>(std::move(object), std::string(name), faults_);
  }

 private:
  SdoFaults& faults_;
  bool& connectRefused_;
};

}  // namespace

FaultySdoEngine::FaultySdoEngine(std::unique_ptr<SdoEngine> target, SdoFaults& faults)
    : SdoEngineWrapper(std::move(target)), faults_(faults) {}

SdoLastError FaultySdoEngine::LastError() const {
  if (connectRefused_) return {SdoErrorCode::kFailed, "Connect refused by the test"};
  // With failedUpdate 2, the reason is given from the second Update on, even after later Updates
  // succeed.
  if (faults_.failedUpdate > 0 && faults_.updates >= faults_.failedUpdate &&
      !faults_.failedUpdateReason.empty()) {
    return {SdoErrorCode::kFailed, faults_.failedUpdateReason};
  }
  return SdoEngineWrapper::LastError();
}

std::unique_ptr<SdoWorkspace> FaultySdoEngine::Wrap(SdoWorkspace& workspace) {
  return std::make_unique<FaultyWorkspace>(workspace, faults_, connectRefused_);
}

// The lambda keeps a reference to the caller's faults, which must outlive the connection. Each
// open makes a new engine, but the counts carry on from the previous one.
FaultyStandInConnection::FaultyStandInConnection(std::string dataPath, SdoFaults& faults,
                                                 std::string dataVersion)
    : SdoEngineConnection(
          std::move(dataPath), "MANAGER", "secret", std::move(dataVersion),
          [&faults] { return std::make_unique<FaultySdoEngine>(CreateLocalSdoEngine(), faults); }) {
}

}  // namespace kitspan
