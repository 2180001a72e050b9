#include "cli/preview_workspace.h"

#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "lib/text.h"
#include "sage/document_kind.h"

namespace kitspan {
namespace {

// Fields written by name and read back, as a posting header or item.
class RecordedFields : public SdoObject {
 public:
  Variant Field(std::string_view name) override {
    auto found = values_.find(std::string(name));
    return found == values_.end() ? Variant() : found->second;
  }
  void SetField(std::string_view name, const Variant& value) override {
    values_[std::string(name)] = value;
  }
  std::vector<std::string> FieldNames() override {
    std::vector<std::string> names;
    for (const auto& [name, value] : values_) names.push_back(name);
    return names;
  }
  std::string Text() override { return text_; }
  void SetText(const std::string& text) override { text_ = text; }

 private:
  std::map<std::string, Variant> values_;
  std::string text_;
};

std::string LineText(SdoObject& line) {
  std::string text = PadRight(line.Field("STOCK_CODE").AsText(), 12) + " " +
                     PadRight(line.Field("QTY_ORDER").AsText(), 6) + " " +
                     PadRight(line.Field("JOB_REFERENCE").AsText(), 8) + " " +
                     line.Field("DESCRIPTION").AsText();
  const std::string price = line.Field("UNIT_PRICE").AsText();
  if (!price.empty() && price != "0")
    text += "  @ " + price + " = " + line.Field("NET_AMOUNT").AsText();
  return text;
}

class PreviewPosting : public SdoObject {
 public:
  PreviewPosting(SdoWorkspace& workspace, const DocumentKind& kind, std::ostream& out)
      : workspace_(workspace), kind_(kind), out_(out) {}

  void SetType(int16_t) override {}
  SdoObject& Header() override { return header_; }
  SdoObject& AddItem() override {
    items_.push_back(std::make_unique<RecordedFields>());
    return *items_.back();
  }

  bool Update() override {
    const std::string number = header_.Field(kind_.numberField).AsText();
    out_ << kind_.displayName << " " << number << " as stored:\n";
    std::unique_ptr<SdoObject> stored = workspace_.CreateObject(kind_.headerObject);
    stored->SetField(kind_.numberField, header_.Field(kind_.numberField));
    if (stored->Find(false)) {
      std::unique_ptr<SdoObject> lines = stored->Link();
      const int32_t count = lines->Count();
      for (int32_t i = 1; i <= count; ++i) {
        if (i == 1 ? lines->MoveFirst() : lines->MoveNext())
          out_ << "  " << LineText(*lines) << "\n";
      }
    }
    out_ << kind_.displayName << " " << number << " as the run would store it:\n";
    for (const auto& item : items_) out_ << "  " << LineText(*item) << "\n";
    out_ << "\n";
    return true;
  }

 private:
  SdoWorkspace& workspace_;
  const DocumentKind& kind_;
  std::ostream& out_;
  RecordedFields header_;
  std::vector<std::unique_ptr<RecordedFields>> items_;
};

}  // namespace

class PreviewConnection::PreviewWorkspace : public SdoWorkspace {
 public:
  PreviewWorkspace(SdoWorkspace& real, std::ostream& out) : real_(real), out_(out) {}

  bool Connect(const std::string& dataPath, const std::string& userName,
               const std::string& password) override {
    return real_.Connect(dataPath, userName, password);
  }
  void Disconnect() override { real_.Disconnect(); }
  std::unique_ptr<SdoObject> CreateObject(std::string_view name) override {
    for (const DocumentKind* kind : {&kInvoiceKind, &kSalesOrderKind, &kPurchaseOrderKind}) {
      if (name == kind->postObject) return std::make_unique<PreviewPosting>(real_, *kind, out_);
    }
    return real_.CreateObject(name);
  }

 private:
  SdoWorkspace& real_;
  std::ostream& out_;
};

PreviewConnection::PreviewConnection(EngineConnection& connection, std::ostream& out)
    : connection_(connection), out_(out) {}

PreviewConnection::~PreviewConnection() = default;

bool PreviewConnection::OpenSageConnection() {
  if (!connection_.OpenSageConnection()) return false;
  workspace_ = std::make_unique<PreviewWorkspace>(connection_.Workspace(), out_);
  return true;
}

void PreviewConnection::CloseSageConnection() {
  workspace_.reset();
  connection_.CloseSageConnection();
}

SdoWorkspace& PreviewConnection::Workspace() { return *workspace_; }

}  // namespace kitspan
