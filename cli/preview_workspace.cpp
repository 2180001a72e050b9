/*
 * Lets a run go through its usual steps while its postings are only recorded. The connection wraps
 * the real workspace once it is open, and the wrapper swaps the posting objects of the three
 * document kinds for recorders; other objects come from the real workspace. The run fills a
 * recorder's header and items, and Update then reads the stored document, pairs it with the
 * recorded lines and calls the sink. Workspaces and postings refer to the connection's sink, so
 * the connection must outlive them.
 */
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
  // A name that was never set gives an empty Variant, not an error.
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

// Serves recorded items and stored lines alike, so both sides of a preview are read from the same
// six fields.
PreviewLine LineOf(SdoObject& line) {
  return PreviewLine{line.Field("STOCK_CODE").AsText(),    line.Field("QTY_ORDER").AsText(),
                     line.Field("JOB_REFERENCE").AsText(), line.Field("DESCRIPTION").AsText(),
                     line.Field("UNIT_PRICE").AsText(),    line.Field("NET_AMOUNT").AsText()};
}

std::string LineText(const PreviewLine& line) {
  std::string text = PadRight(line.stockCode, 12) + " " + PadRight(line.quantity, 6) + " " +
                     PadRight(line.jobReference, 8) + " " + line.description;
  // The test is on the text: "" and "0" hide the price, while "0.00" would show it.
  if (!line.unitPrice.empty() && line.unitPrice != "0")
    text += "  @ " + line.unitPrice + " = " + line.netAmount;
  return text;
}

class PreviewPosting : public SdoObject {
 public:
  PreviewPosting(SdoWorkspace& workspace, const DocumentKind& kind,
                 const PreviewConnection::Sink& sink)
      : workspace_(workspace), kind_(kind), sink_(sink) {}

  void SetType(int16_t) override {}
  SdoObject& Header() override { return header_; }
  SdoObject& AddItem() override {
    // Each item is allocated on its own, so references handed out earlier stay valid when the
    // vector grows.
    items_.push_back(std::make_unique<RecordedFields>());
    return *items_.back();
  }

  bool Update() override {
    PreviewedDocument document{kind_, header_.Field(kind_.numberField).AsText(), {}, {}};
    std::unique_ptr<SdoObject> stored = workspace_.CreateObject(kind_.headerObject);
    // The number the run put in the header is the key for finding the document in the company.
    stored->SetField(kind_.numberField, header_.Field(kind_.numberField));
    // When no document is found, the stored side stays empty and the preview shows only the new
    // lines.
    if (stored->Find(false)) {
      std::unique_ptr<SdoObject> lines = stored->Link();
      // The same object stands on a different line at each call, so its fields are copied out at
      // once.
      ForEachLine(*lines, [&](int32_t) { document.stored.push_back(LineOf(*lines)); });
    }
    for (const auto& item : items_) document.rewritten.push_back(LineOf(*item));
    if (sink_) sink_(document);
    return true;
  }

 private:
  SdoWorkspace& workspace_;
  const DocumentKind& kind_;
  const PreviewConnection::Sink& sink_;
  RecordedFields header_;
  std::vector<std::unique_ptr<RecordedFields>> items_;
};

}  // namespace

void WritePreviewText(const PreviewedDocument& document, std::ostream& out) {
  out << document.kind.displayName << " " << document.number << " as stored:\n";
  for (const PreviewLine& line : document.stored) out << "  " << LineText(line) << "\n";
  out << document.kind.displayName << " " << document.number << " as the run would store it:\n";
  for (const PreviewLine& line : document.rewritten) out << "  " << LineText(line) << "\n";
  out << "\n";
}

class PreviewConnection::PreviewWorkspace : public SdoWorkspace {
 public:
  PreviewWorkspace(SdoWorkspace& real, const Sink& sink) : real_(real), sink_(sink) {}

  bool Connect(const std::string& dataPath, const std::string& userName,
               const std::string& password) override {
    return real_.Connect(dataPath, userName, password);
  }
  void CommitUpdates() override { real_.CommitUpdates(); }
  bool UpdatesWaitForCommit() const override { return real_.UpdatesWaitForCommit(); }
  void DiscardUpdates() override { real_.DiscardUpdates(); }
  void Disconnect() override { real_.Disconnect(); }
  std::unique_ptr<SdoObject> CreateObject(std::string_view name) override {
    // Compares with each kind's posting name only; a kind's header object, which Update itself
    // needs, still comes from the real workspace.
    for (const DocumentKind* kind : {&kInvoiceKind, &kSalesOrderKind, &kPurchaseOrderKind}) {
      if (name == kind->postObject) return std::make_unique<PreviewPosting>(real_, *kind, sink_);
    }
    return real_.CreateObject(name);
  }

 private:
  SdoWorkspace& real_;
  const Sink& sink_;
};

PreviewConnection::PreviewConnection(EngineConnection& connection, Sink sink)
    : connection_(connection), sink_(std::move(sink)) {}

// Defined here because PreviewWorkspace is incomplete in the header, where the unique_ptr could
// not delete it.
PreviewConnection::~PreviewConnection() = default;

bool PreviewConnection::OpenSageConnection() {
  if (!connection_.OpenSageConnection()) return false;
  workspace_ = std::make_unique<PreviewWorkspace>(connection_.Workspace(), sink_);
  return true;
}

void PreviewConnection::CloseSageConnection() {
  // The wrapper goes first, as it refers to the workspace of the connection closed next.
  workspace_.reset();
  connection_.CloseSageConnection();
}

// Valid only between a successful open and the close; at other times there is no wrapper to refer
// to.
SdoWorkspace& PreviewConnection::Workspace() { return *workspace_; }

}  // namespace kitspan
