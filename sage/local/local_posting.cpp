// Posting objects: a document built in memory, header and lines, and stored
// by Update in place of the stored document with the same number.
#include <array>
#include <deque>

#include "lib/text.h"
#include "sage/local/line_codec.h"
#include "sage/local/local_objects.h"

namespace kitspan::standin {
namespace {

struct PostingSql {
  std::string revision;    // the stored document's revision
  std::string nextNumber;  // the number after the highest
  std::string header;      // the header, in place of the stored one
  std::string lines;       // the lines, in place of the stored ones
};

PostingSql MakePostingSql(const DocumentDef& document) {
  const TableDef& header = Table(document.header);
  const TableDef& lines = Table(document.lines);
  const std::string headerTable = QuotedName(header.sqlName());
  const std::string key = QuotedName(header.field(header.keyIndex()).name);
  const int headerFields = static_cast<int>(header.fields().size());
  PostingSql sql;
  sql.revision =
      "SELECT " + QuotedName(kRevisionColumn) + " FROM " + headerTable + " WHERE " + key + " = ?1";
  sql.nextNumber = "SELECT COALESCE(MAX(" + key + "), 0) + 1 FROM " + headerTable;
  sql.header = "INSERT OR REPLACE INTO " + headerTable + "(" + ColumnList(header) + "," +
               QuotedName(kRevisionColumn) + ") VALUES(" + Placeholders(headerFields + 1, 1) + ")";
  sql.lines = "INSERT OR REPLACE INTO " + QuotedName(lines.sqlName()) + "(" +
              QuotedName(kLineDocumentColumn) + "," + QuotedName(kLinesColumn) + ") VALUES(?1,?2)";
  return sql;
}

// The invoice posting types and the INVOICE_TYPE_CODE each stores, as the
// library posts them: 261 a product invoice, 264 a service invoice, 265 a
// product credit note, 279 a service credit note.
struct InvoiceType {
  int16_t type;
  int32_t code;  // the code a document posted with the type gets
};
constexpr InvoiceType kInvoiceTypes[] = {{261, 0}, {264, 2}, {265, 3}, {279, 4}};
constexpr int16_t kDefaultInvoiceType = 261;

// The posting type a stored INVOICE_TYPE_CODE belongs to.
int16_t InvoiceTypeOfCode(int32_t code) {
  switch (code) {
    case 2:
    case 7:
    case 8: return 264;
    case 3: return 265;
    case 4: return 279;
    default: return kDefaultInvoiceType;
  }
}

const PostingSql& SqlOf(DocumentKind kind) {
  static const PostingSql all[3] = {MakePostingSql(Document(DocumentKind::kInvoice)),
                                    MakePostingSql(Document(DocumentKind::kSalesOrder)),
                                    MakePostingSql(Document(DocumentKind::kPurchaseOrder))};
  return all[static_cast<int>(kind)];
}

// A posting object's header or one of its items: fields held in memory. A
// field never written holds no value and reads as the field's empty value
// (as it is stored), so that a new item costs no copy of a row of empties.
class PostingFields final : public SdoObject {
 public:
  // `object` names the posting object in messages and outlives this one.
  PostingFields(LocalConnection& connection, const TableDef& table, std::string_view object,
                bool item)
      : connection_(connection),
        table_(table),
        object_(object),
        item_(item),
        fields_(connection.Fields(table)),
        row_(item ? connection.TakeEmptyRow(table.fields().size()) : Row(table.fields().size())) {}
  ~PostingFields() override {
    if (!item_) return;
    if (written_ <= kTracked) {
      for (size_t i = 0; i < written_; ++i) row_[writtenSlots_[i]] = Variant();
    } else {
      for (Variant& value : row_) value = Variant();
    }
    connection_.GiveBackEmptyRow(std::move(row_));
  }
  PostingFields(const PostingFields&) = delete;
  PostingFields& operator=(const PostingFields&) = delete;

  Variant Field(std::string_view name) override {
    connection_.RequireOpen();
    const size_t index = Index(name);
    if (row_[index].IsEmpty()) return EmptyValue(table_.field(static_cast<int>(index)));
    return row_[index];
  }
  void SetField(std::string_view name, const Variant& value) override {
    connection_.RequireOpen();
    const size_t index = Index(name);
    const bool wasEmpty = row_[index].IsEmpty();
    AssignStoredValue(table_.field(static_cast<int>(index)), connection_.dataVersion(), value,
                      row_[index]);
    if (wasEmpty) Written(index);
  }
  void SetField(std::string_view name, Variant&& value) override {
    connection_.RequireOpen();
    const size_t index = Index(name);
    const bool wasEmpty = row_[index].IsEmpty();
    AssignStoredValue(table_.field(static_cast<int>(index)), connection_.dataVersion(),
                      std::move(value), row_[index]);
    if (wasEmpty) Written(index);
  }
  std::vector<std::string> FieldNames() override {
    connection_.RequireOpen();
    return table_.FieldNames(connection_.dataVersion());
  }
  std::string Text() override {
    if (!item_) NotSupported("Text");
    connection_.RequireOpen();
    return text_;
  }
  void SetText(const std::string& text) override {
    if (!item_) NotSupported("Text");
    connection_.RequireOpen();
    text_ = text;
  }

  // Fields never written hold no value: the line encoder writes them as the
  // empty value; the header takes its empties before it is stored.
  Row& row() { return row_; }
  void FillEmpties() {
    for (size_t i = 0; i < row_.size(); ++i) {
      if (row_[i].IsEmpty()) row_[i] = EmptyValue(table_.field(static_cast<int>(i)));
    }
  }
  const std::string& text() const { return text_; }

 private:
  // An item's slots that took a value, so that its row goes back empty at
  // the cost of the few fields most items write; past kTracked slots every
  // one is emptied.
  static constexpr size_t kTracked = 12;
  void Written(size_t index) {
    if (written_ < kTracked) writtenSlots_[written_] = static_cast<uint16_t>(index);
    ++written_;
  }

  size_t Index(std::string_view name) {
    return static_cast<size_t>(fields_.Require(name, connection_.dataVersion(), object_));
  }

  LocalConnection& connection_;
  const TableDef& table_;
  std::string_view object_;
  bool item_;
  FieldResolver& fields_;
  Row row_;
  std::array<uint16_t, kTracked> writtenSlots_{};
  size_t written_ = 0;
  std::string text_;
};

class Posting final : public SdoObject {
 public:
  Posting(std::shared_ptr<LocalConnection> connection, DocumentKind kind)
      : connection_(std::move(connection)),
        document_(Document(kind)),
        header_(*connection_, Table(document_.header), document_.postObject, false) {}

  // The type says how the invoice is posted, and so what it is: an invoice
  // posted as a credit note is a credit note, whatever its header said.
  // Without a Type it is posted as a product invoice.
  void SetType(int16_t type) override {
    if (document_.kind != DocumentKind::kInvoice) NotSupported("Type");
    connection_->RequireOpen();
    for (const InvoiceType& known : kInvoiceTypes) {
      if (known.type == type) {
        type_ = type;
        return;
      }
    }
    throw SdoError(SdoErrorCode::kValueRefused, std::string(document_.postObject) + ": Type " +
                                                    std::to_string(type) +
                                                    " is not an invoice posting type");
  }
  SdoObject& Header() override {
    connection_->RequireOpen();
    return header_;
  }
  SdoObject& AddItem() override {
    connection_->RequireOpen();
    // A deque keeps the items where they are as more are added.
    return items_.emplace_back(*connection_, Table(document_.lines), document_.postObject, true);
  }

  bool Update() override {
    connection_->RequireOpen();
    const TableDef& header = Table(document_.header);
    const TableDef& lines = Table(document_.lines);
    const PostingSql& sql = SqlOf(document_.kind);
    Database& database = connection_->database();
    header_.FillEmpties();
    Row& row = header_.row();
    Variant& number = row[static_cast<size_t>(header.keyIndex())];
    // Named in messages only, by the number it was given.
    const Variant given = number;
    const auto name = [&] { return std::string(document_.displayName) + " " + given.AsText(); };

    if (number.AsInt32() > 0 && connection_->DocumentHeld(document_.kind, number.AsInt32())) {
      return Refused(name() + " is open elsewhere and cannot be saved now");
    }
    if (!connection_->lostUpdates().empty()) {
      return Refused(name() + " was not saved: " + connection_->lostUpdates());
    }
    if (document_.kind == DocumentKind::kInvoice) StoreInvoiceType(header, row);
    int64_t revision = 1;
    try {
      connection_->BeginDocument();
      if (number.AsInt32() <= 0) {
        Use next(database.Cached(sql.nextNumber));
        next.Step();
        number = Variant(static_cast<int32_t>(next.Integer(0)));
      }
      const int32_t key = number.AsInt32();
      std::optional<int64_t> stored;
      {
        Use read(database.Cached(sql.revision));
        read.Bind(1, static_cast<int64_t>(key));
        if (read.Step()) stored = read.Integer(0);
      }
      const std::optional<int64_t> seen = connection_->RevisionRead(document_.kind, key);
      if (seen && seen != stored) {
        connection_->DropDocument();
        return Refused(name() + " was changed by another user after it was read");
      }
      if (stored) revision = *stored + 1;

      {
        Use write(database.Cached(sql.header));
        const int count = static_cast<int>(header.fields().size());
        for (int i = 0; i < count; ++i)
          write.BindKept(i + 1, header.field(i), row[static_cast<size_t>(i)]);
        write.Bind(count + 1, revision);
        write.Run();
      }
      {
        LineEncoder encoder(lines, items_.size());
        for (PostingFields& item : items_) encoder.Add(item.row(), item.text());
        Use write(database.Cached(sql.lines));
        write.Bind(1, static_cast<int64_t>(key)).BindBlob(2, encoder.encoded());
        write.Run();
      }
      connection_->KeepDocument();
    } catch (const DataError& error) {
      connection_->DropDocument();
      if (!error.busy()) throw;
      return Refused(name() + " could not be saved: " + error.what());
    } catch (...) {
      connection_->DropDocument();
      throw;
    }
    connection_->DocumentStored(document_.kind, number.AsInt32(), revision, row);
    return true;
  }

 private:
  // The header's INVOICE_TYPE_CODE when it belongs to the posting's type,
  // else the type's own code.
  void StoreInvoiceType(const TableDef& header, Row& row) const {
    Variant& code = row[static_cast<size_t>(header.IndexOf("INVOICE_TYPE_CODE", 0))];
    if (InvoiceTypeOfCode(code.AsInt32()) == type_) return;
    for (const InvoiceType& known : kInvoiceTypes) {
      if (known.type == type_) code = Variant(known.code);
    }
  }

  bool Refused(const std::string& why) {
    connection_->SetLastError(SdoErrorCode::kFailed, why);
    return false;
  }

  std::shared_ptr<LocalConnection> connection_;
  const DocumentDef& document_;
  PostingFields header_;
  std::deque<PostingFields> items_;
  int16_t type_ = kDefaultInvoiceType;
};

}  // namespace

std::unique_ptr<SdoObject> CreatePosting(const std::shared_ptr<LocalConnection>& connection,
                                         DocumentKind kind) {
  return std::make_unique<Posting>(connection, kind);
}

}  // namespace kitspan::standin
