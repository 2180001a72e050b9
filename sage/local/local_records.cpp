// Record objects: keyed records (stock, customers, suppliers, the three
// document headers) with their cursors, a document's lines, the single
// records ControlData and SetupData, and Pricing.
#include <array>

#include "lib/text.h"
#include "sage/local/line_codec.h"
#include "sage/local/local_objects.h"

namespace kitspan::standin {
namespace {

// Rows a scan reads at a time: a few first, as a MoveFirst is often the only
// move, then more.
constexpr int64_t kFirstBatch = 16;
// Both sizes are bound as the LIMIT of a statement. A scan of 300 records reads 16, 256 and 28
// rows, then makes one more query that returns none and ends it.
constexpr int64_t kBatch = 256;

[[noreturn]] void NoCurrentRecord(const std::string& object) {
  throw SdoError(SdoErrorCode::kFailed, object + " has no current record");
}

// The statements of one keyed table, made once from the schema.
struct RecordSql {
  std::string first;     // the first batch in key order
  std::string after;     // the next batch after a key
  std::string last;      // the last record
  std::string find;      // the record with the key
  std::string findFrom;  // the first key at or after a text (partial Find)
  std::string full;      // every field of the record with the key
  std::string count;
  std::string lines;  // documents: the encoded lines of one document
};

// The fields a cursor reads with each key: the scan fields of a document
// (the key first), the key alone otherwise.
std::vector<int> ScanFields(const TableDef& table, const DocumentDef* document) {
  std::vector<int> fields;
  if (document == nullptr) {
    fields.push_back(table.keyIndex());
    return fields;
  }
  // The order here becomes the column order of the SELECT and of every row in scan_. The key must
  // stay in place 0, because Load and Key() look for it there.
  for (const std::string& name : document->scanFields) fields.push_back(table.IndexOf(name, 0));
  return fields;
}

RecordSql MakeRecordSql(const TableDef& table, const DocumentDef* document) {
  std::string scan;
  for (int index : ScanFields(table, document)) {
    if (!scan.empty()) scan += ",";
    scan += QuotedName(table.field(index).name);
  }
  // The revision goes after the scan fields, so its column number equals their count. Load reads
  // it at that place.
  if (document != nullptr) scan += "," + QuotedName(kRevisionColumn);
  const std::string from = " FROM " + QuotedName(table.sqlName());
  const std::string key = QuotedName(table.field(table.keyIndex()).name);
  RecordSql sql;
  sql.first = "SELECT " + scan + from + " ORDER BY " + key + " LIMIT ?1";
  // The next batch starts from a key and not from a row offset, so records added or removed
  // between two batches cannot shift the scan. The strict > keeps the last record from coming
  // back.
  sql.after = "SELECT " + scan + from + " WHERE " + key + " > ?1 ORDER BY " + key + " LIMIT ?2";
  sql.last = "SELECT " + scan + from + " ORDER BY " + key + " DESC LIMIT 1";
  // There is no LIMIT: if two rows carried the same key, Load would see a key that does not rise
  // and throw.
  sql.find = "SELECT " + scan + from + " WHERE " + key + " = ?1";
  // One row is enough for a partial Find. In binary order the keys that begin with a text follow
  // directly from that text on, so if the first key at or after it does not begin with it, none
  // does.
  sql.findFrom = "SELECT " + scan + from + " WHERE " + key + " >= ?1 ORDER BY " + key + " LIMIT 1";
  sql.full = "SELECT " + ColumnList(table) + from + " WHERE " + key + " = ?1";
  sql.count = "SELECT COUNT(*)" + from;
  if (document != nullptr) {
    const TableDef& lines = Table(document->lines);
    sql.lines = "SELECT " + QuotedName(kLinesColumn) + " FROM " + QuotedName(lines.sqlName()) +
                " WHERE " + QuotedName(kLineDocumentColumn) + " = ?1";
  }
  return sql;
}

// Null means that the table is not a document header. The rest of the code tests for that null to
// leave out revisions, lines and registration.
const DocumentDef* DocumentOf(TableId id) {
  for (DocumentKind kind : kDocumentKinds) {
    if (Document(kind).header == id) return &Document(kind);
  }
  return nullptr;
}

const RecordSql& SqlOf(TableId id) {
  // Built at the first call and kept until the program ends, so a RecordSet can hold a reference
  // to its entry. The array is indexed by the value of the TableId; entries of tables outside the
  // list below hold empty statements.
  static const std::array<RecordSql, 13> all = [] {
    std::array<RecordSql, 13> made;
    for (TableId table : {TableId::kStock, TableId::kCustomer, TableId::kSupplier,
                          TableId::kInvoice, TableId::kSalesOrder, TableId::kPurchaseOrder}) {
      made[static_cast<size_t>(table)] = MakeRecordSql(Table(table), DocumentOf(table));
    }
    return made;
  }();
  return all[static_cast<size_t>(id)];
}

// A document's lines, read whole when Link was called and decoded a field at
// a time as they are read.
class LineSet final : public SdoObject {
 public:
  // fields_ is made from the member connection_, since the parameter has been moved from by then.
  // This needs connection_ to be declared before fields_.
  LineSet(std::shared_ptr<LocalConnection> connection, const TableDef& table, EncodedLines lines,
          std::string object)
      : connection_(std::move(connection)),
        table_(table),
        lines_(std::move(lines)),
        object_(std::move(object)),
        fields_(connection_->Fields(table)) {}

  int32_t Count() override {
    connection_->RequireOpen();
    return static_cast<int32_t>(lines_.count());
  }
  bool MoveFirst() override { return MoveTo(0); }
  // Once past the last line, MoveTo holds the position at the count, so further calls keep
  // returning false.
  bool MoveNext() override { return MoveTo(current_ < 0 ? 0 : current_ + 1); }
  // Without lines this asks for line -1, which MoveTo turns into the position past the end.
  bool MoveLast() override { return MoveTo(static_cast<int64_t>(lines_.count()) - 1); }

  Variant Field(std::string_view name) override {
    connection_->RequireOpen();
    // The name is resolved before the position is checked, so an unknown field is reported even
    // when no line is current.
    const int index = fields_.Require(name, connection_->dataVersion(), object_);
    return lines_.Field(CurrentLine(), index);
  }
  std::vector<std::string> FieldNames() override {
    connection_->RequireOpen();
    return table_.FieldNames(connection_->dataVersion());
  }
  std::string Text() override {
    connection_->RequireOpen();
    return lines_.Text(CurrentLine());
  }

 private:
  // Stores the position and tells whether a line is there. A position outside the lines becomes
  // the count: with 3 lines, both 7 and -1 give 3 and false. After any move the position is
  // therefore never negative again.
  bool MoveTo(int64_t line) {
    connection_->RequireOpen();
    const int64_t count = static_cast<int64_t>(lines_.count());
    current_ = line < 0 ? count : std::min(line, count);
    return current_ < count;
  }
  size_t CurrentLine() const {
    // Both ends need the test: -1 is the position before the first move, the count the one past
    // the last line.
    if (current_ < 0 || current_ >= static_cast<int64_t>(lines_.count())) NoCurrentRecord(object_);
    return static_cast<size_t>(current_);
  }

  std::shared_ptr<LocalConnection> connection_;
  const TableDef& table_;
  // The set owns its encoded lines, so moving or destroying the header object it came from does
  // not change them.
  EncodedLines lines_;
  std::string object_;
  FieldResolver& fields_;
  int64_t current_ = -1;
};

// Stock, customers, suppliers and document headers: a cursor in key order
// and a look-up by key.
class RecordSet final : public SdoObject, public DocumentPosition {
 public:
  RecordSet(std::shared_ptr<LocalConnection> connection, TableId id)
      : connection_(std::move(connection)),
        table_(Table(id)),
        document_(DocumentOf(id)),
        sql_(SqlOf(id)),
        scanFields_(ScanFields(table_, document_)),
        slots_(table_.fields().size(), -1),
        fields_(connection_->Fields(table_)) {
    // Turns scanFields_ round, from place to schema index into schema index to place. With scan
    // fields {0, 4, 2}, slots_ holds 0 at index 0, 1 at index 4, 2 at index 2 and -1 elsewhere.
    for (size_t slot = 0; slot < scanFields_.size(); ++slot) {
      slots_[static_cast<size_t>(scanFields_[slot])] = static_cast<int>(slot);
    }
    // The connection gets a plain pointer to this object, so this comes last, when every member is
    // ready, and the destructor must take it back.
    if (document_ != nullptr) connection_->Register(document_->kind, this);
  }
  ~RecordSet() override {
    if (document_ != nullptr) connection_->Unregister(document_->kind, this);
  }

  // Asks the database and not the batch, and leaves the cursor where it is. COUNT(*) gives one row
  // even for an empty table, so the result of Step is not tested.
  int32_t Count() override {
    connection_->RequireOpen();
    Use use(Prepared(count_, sql_.count));
    use.Step();
    return static_cast<int32_t>(use.Integer(0));
  }

  bool MoveFirst() override {
    connection_->RequireOpen();
    Use use(Prepared(first_, sql_.first));
    use.Bind(1, kFirstBatch);
    // On an empty table Load leaves the cursor past the end, so a following MoveNext returns false
    // without another query.
    return Load(use);
  }

  // Steps inside the batch while it has rows left, else reads the next batch above the current
  // key. Before any move, or after a failed Find, it starts at the first record.
  bool MoveNext() override {
    connection_->RequireOpen();
    if (state_ == State::kNone) return MoveFirst();
    if (state_ == State::kPastEnd) return false;
    if (current_ + 1 < rows_) {
      ++current_;
      Positioned();
      return true;
    }
    // This must be a copy: Key() refers into scan_, which Load clears before it compares the new
    // keys with this one.
    const Variant last = Key();
    Use use(Prepared(after_, sql_.after));
    BindKey(use, 1, last);
    use.Bind(2, kBatch);
    if (Load(use, &last)) return true;
    state_ = State::kPastEnd;
    return false;
  }

  // The batch is this one record. A MoveNext from here queries above its key, so it finds a record
  // that was added behind it in the meantime.
  bool MoveLast() override {
    connection_->RequireOpen();
    Use use(Prepared(last_, sql_.last));
    return Load(use);
  }

  // Looks for the key given to SetField and makes the record found current, so MoveNext goes on
  // from there. The assigned key stays, and Find can be called again with it. A failed look-up
  // leaves no current record.
  bool Find(bool partial) override {
    connection_->RequireOpen();
    if (!keyAssigned_) {
      throw SdoError(SdoErrorCode::kFailed,
                     table_.objectName() + ": assign " + KeyName() + " before calling Find");
    }
    if (keyCannotMatch_) return NotFound();
    const bool textKey = table_.field(table_.keyIndex()).type == FieldType::kText;
    // A partial Find on a number key falls through to the exact look-up below.
    if (partial && textKey) {
      Use use(Prepared(findFrom_, sql_.findFrom));
      BindKey(use, 1, key_);
      if (!Load(use)) return NotFound();
      // Load has already moved to the first key at or after the text. Looking for "AB" may land on
      // "AC1", which does not match, and NotFound then clears that position.
      if (StartsWith(Key().AsText(), key_.AsText())) return true;
      return NotFound();
    }
    if (table_.id() == TableId::kStock) {
      std::shared_ptr<const Row> item = connection_->StockItem(key_.AsText());
      if (!item) return NotFound();
      // Hold comes before the assignment to full_, because it ends in Positioned, which resets
      // full_.
      Hold(*item);
      full_ = std::move(item);
      return true;
    }
    if (document_ == nullptr) {
      // An account is read whole: a look-up is followed by reads of its terms.
      Use use(Prepared(whole_, sql_.full));
      BindKey(use, 1, key_);
      if (!use.Step()) return NotFound();
      auto row = std::make_shared<const Row>(ReadRow(use, table_));
      Hold(*row);
      full_ = std::move(row);
      return true;
    }
    // A document is found with its scan fields and revision only; FullRow reads the other fields
    // if one is asked for.
    Use use(Prepared(find_, sql_.find));
    BindKey(use, 1, key_);
    if (Load(use)) return true;
    return NotFound();
  }

  // Gives the lines of the current document as an object of its own, with its own cursor, read
  // from the store at this moment.
  std::unique_ptr<SdoObject> Link() override {
    if (document_ == nullptr) NotSupported("Link");
    connection_->RequireOpen();
    if (state_ != State::kOn) NoCurrentRecord(table_.objectName());
    const TableDef& lines = Table(document_->lines);
    Use use(Prepared(lines_, sql_.lines));
    use.Bind(1, static_cast<int64_t>(Key().AsInt32()));
    EncodedLines read;
    // A document without a stored lines row skips Open and gives the line set as it was
    // constructed. The blob is copied because SQLite keeps its memory only until the statement
    // steps on or is reset.
    if (use.Step() && !read.Open(lines, std::string(use.Blob(0)))) {
      throw SdoError(SdoErrorCode::kFailed, "The lines of " + std::string(document_->displayName) +
                                                " " + Key().AsText() + " are damaged");
    }
    return std::make_unique<LineSet>(connection_, lines, std::move(read), table_.objectName());
  }

  // Serves scan fields from the batch without a query. The first other field asked for makes
  // FullRow read the whole record, which then serves the rest until the cursor moves.
  Variant Field(std::string_view name) override {
    connection_->RequireOpen();
    const int index = fields_.Require(name, connection_->dataVersion(), table_.objectName());
    if (state_ != State::kOn) NoCurrentRecord(table_.objectName());
    const int slot = slots_[static_cast<size_t>(index)];
    // Rows lie one after another in scan_: with 3 scan fields, place 1 of row 2 is element 2 * 3 +
    // 1 = 7.
    if (slot >= 0) return scan_[current_ * scanFields_.size() + static_cast<size_t>(slot)];
    return FullRow()[static_cast<size_t>(index)];
  }

  // Sets the key for the next Find. It neither moves the cursor nor changes the current record.
  void SetField(std::string_view name, const Variant& value) override {
    connection_->RequireOpen();
    const int index = table_.RequireIndex(name, connection_->dataVersion(), table_.objectName());
    if (index != table_.keyIndex()) {
      throw SdoError(SdoErrorCode::kNotSupported, table_.objectName() +
                                                      " is read here: only its key " + KeyName() +
                                                      " can be assigned, for Find");
    }
    const FieldDef& field = table_.field(index);
    keyAssigned_ = true;
    // Clears the mark of an earlier assignment, so a usable key after an unusable one is searched
    // for again.
    keyCannotMatch_ = false;
    double number = 0;
    // For a number key the text "12" passes on to StoredValue, while "abc" marks the key as one
    // that Find answers with false, without a query. The parsed number itself is not used.
    if (field.type == FieldType::kInteger && value.kind() == Variant::Kind::kText &&
        !ParseNumberText(value.AsText(), number)) {
      // No document has a number that is not a number.
      keyCannotMatch_ = true;
      return;
    }
    key_ = StoredValue(field, connection_->dataVersion(), value);
  }

  std::vector<std::string> FieldNames() override {
    connection_->RequireOpen();
    return table_.FieldNames(connection_->dataVersion());
  }

  // DocumentPosition
  bool StandsOn(int32_t number, int64_t& revision, uint64_t& stamp) const override {
    // The outputs are written only when the result is true. The number is compared only after the
    // state, since Key() needs a current row.
    if (state_ != State::kOn || Key().AsInt32() != number) return false;
    // This is the revision read with the batch, or set by Stored, and not looked up now, so a
    // comparison with the store can show that the record has changed since.
    revision = revisions_[current_];
    stamp = stamp_;
    return true;
  }

  // Brings the batch in line with a document that was just stored, whether or not its row is the
  // current one. A number that is not in the batch changes nothing.
  void Stored(int32_t number, int64_t revision, const Row& header) override {
    const size_t width = scanFields_.size();
    for (size_t row = 0; row < rows_; ++row) {
      if (scan_[row * width].AsInt32() != number) continue;
      // With the new revision, the connection's own store does not look like a change by someone
      // else when the same document is stored again.
      revisions_[row] = revision;
      for (size_t slot = 0; slot < width; ++slot) {
        // The header row is in schema order and the batch in scan order, so scanFields_ translates
        // between them.
        scan_[row * width + slot] = header[static_cast<size_t>(scanFields_[slot])];
      }
      // Read again from the store if asked for: the record usually moves on
      // first, and a copy of every field would be wasted.
      if (state_ == State::kOn && row == current_) full_.reset();
    }
  }

 private:
  // kNone holds before the first move and after a failed Find, and MoveNext then starts at the
  // first record. From kPastEnd MoveNext keeps returning false.
  enum class State { kNone, kOn, kPastEnd };

  // Fetches the statement at its first use and remembers it in the given member, so later calls
  // need no look-up by text. The statement must live as long as this object, which holds the
  // connection.
  Statement& Prepared(Statement*& statement, const std::string& sql) {
    if (statement == nullptr) statement = &connection_->database().Cached(sql);
    return *statement;
  }

  void BindKey(Use& use, int index, const Variant& key) const {
    use.Bind(index, table_.field(table_.keyIndex()), key);
  }

  // Needs at least one row in the batch. The reference ends with the next Load, Hold or NotFound,
  // so callers copy the key if they need it longer.
  const Variant& Key() const { return scan_[current_ * scanFields_.size()]; }
  const std::string& KeyName() const { return table_.field(table_.keyIndex()).name; }

  // True when key `b` comes after key `a` in key order (SQLite's binary
  // order for texts).
  bool KeyAfter(const Variant& a, const Variant& b) const {
    // Equal keys give false, so Load also treats a repeated key as out of order.
    if (table_.field(table_.keyIndex()).type == FieldType::kText) return b.AsText() > a.AsText();
    return b.AsInt32() > a.AsInt32();
  }

  // Takes the rows a statement returns as the batch; the first is current.
  // Keys must rise through the batch and, for the batch after `after`, start
  // above it: a damaged file can hand back a key again, and a scan must
  // always move on or stop.
  bool Load(Use& use, const Variant* after = nullptr) {
    scan_.clear();
    revisions_.clear();
    rows_ = 0;
    const size_t width = scanFields_.size();
    while (use.Step()) {
      const Variant key = use.Value(0, table_.field(scanFields_[0]));
      // The first row is compared with `after`, if given, and each later row with the one before
      // it. The pointer into scan_ is used before the push_back calls below, which may move the
      // rows.
      const Variant* previous = rows_ > 0 ? &scan_[(rows_ - 1) * width] : after;
      if (previous != nullptr && !KeyAfter(*previous, key)) {
        // Drops the half-filled batch before throwing, so the cursor does not stand on it. Keys 8,
        // 9, 9 after 7 end here at the second 9.
        NotFound();
        throw SdoError(SdoErrorCode::kFailed,
                       connection_->DamagedText(table_.objectName() + " has the key " + KeyName() +
                                                " " + key.AsText() + " out of order"));
      }
      for (size_t slot = 0; slot < width; ++slot) {
        scan_.push_back(use.Value(static_cast<int>(slot), table_.field(scanFields_[slot])));
      }
      if (document_ != nullptr) revisions_.push_back(use.Integer(static_cast<int>(width)));
      ++rows_;
    }
    current_ = 0;
    if (rows_ == 0) {
      // Find replaces this state by kNone through NotFound; for the moves it stands as the end of
      // the scan.
      state_ = State::kPastEnd;
      full_.reset();
      return false;
    }
    state_ = State::kOn;
    Positioned();
    return true;
  }

  // A record read whole (stock, accounts) as a batch of one.
  void Hold(const Row& row) {
    // No revision is added, as only stock and accounts come here; StandsOn reads revisions for
    // registered objects, and those are documents. The caller sets full_ afterwards.
    scan_.clear();
    revisions_.clear();
    for (int index : scanFields_) scan_.push_back(row[static_cast<size_t>(index)]);
    rows_ = 1;
    current_ = 0;
    state_ = State::kOn;
    Positioned();
  }

  // Must run whenever another record becomes current: full_ belongs to the previous one, and the
  // new stamp marks this positioning.
  void Positioned() {
    full_.reset();
    stamp_ = connection_->NextStamp();
  }

  // Leaves the object without a current record but keeps the assigned key. It always returns
  // false, so that Find can return its result directly.
  bool NotFound() {
    state_ = State::kNone;
    scan_.clear();
    revisions_.clear();
    rows_ = 0;
    full_.reset();
    return false;
  }

  // Reads the current record by its key and keeps it until the cursor moves or Stored replaces its
  // row. The reference is good only that long.
  const Row& FullRow() {
    if (full_) return *full_;
    const Variant key = Key();
    if (table_.id() == TableId::kStock) {
      full_ = connection_->StockItem(key.AsText());
    } else {
      Use use(Prepared(whole_, sql_.full));
      BindKey(use, 1, key);
      if (use.Step()) full_ = std::make_shared<const Row>(ReadRow(use, table_));
    }
    // The key came from an earlier read, so finding no row now means that the record has gone
    // since.
    if (!full_) {
      throw SdoError(SdoErrorCode::kFailed, table_.objectName() + ": the record " + key.AsText() +
                                                " was removed by another user");
    }
    return *full_;
  }

  std::shared_ptr<LocalConnection> connection_;
  const TableDef& table_;
  const DocumentDef* document_;
  const RecordSql& sql_;
  const std::vector<int> scanFields_;  // schema indexes read with each key
  std::vector<int> slots_;             // per schema index: its place in a scan row, or -1
  FieldResolver& fields_;
  // The statement pointers stay null until Prepared fills them, so an object looks up only the
  // statements it uses.
  Statement* count_ = nullptr;
  Statement* first_ = nullptr;
  Statement* after_ = nullptr;
  Statement* last_ = nullptr;
  Statement* find_ = nullptr;
  Statement* findFrom_ = nullptr;
  Statement* whole_ = nullptr;
  Statement* lines_ = nullptr;

  State state_ = State::kNone;
  std::vector<Variant> scan_;       // rows_ rows of scanFields_
  std::vector<int64_t> revisions_;  // documents: the revision of each row
  size_t rows_ = 0;
  size_t current_ = 0;
  uint64_t stamp_ = 0;
  std::shared_ptr<const Row> full_;  // every field of the current record, once read

  // The key to search for, apart from the key of the current record, which is in scan_.
  Variant key_;
  bool keyAssigned_ = false;
  bool keyCannotMatch_ = false;
};

// "ControlData" and "SetupData": one record, made current by Read(1).
class SingleRecord final : public SdoObject {
 public:
  SingleRecord(std::shared_ptr<LocalConnection> connection, TableId id)
      : connection_(std::move(connection)), table_(Table(id)) {}

  int32_t Count() override {
    connection_->RequireOpen();
    return 1;
  }
  // Reads the record afresh at each call and keeps it in row_, from which Field answers. An empty
  // row_ means that no record is current, as after any number but 1.
  bool Read(int32_t recordNumber) override {
    connection_->RequireOpen();
    if (recordNumber != 1) {
      row_.clear();
      return false;
    }
    const std::string sql = "SELECT " + ColumnList(table_) + " FROM " +
                            QuotedName(table_.sqlName()) + " WHERE \"_row\" = 1";
    Use use(connection_->database().Cached(sql));
    row_ = use.Step() ? ReadRow(use, table_) : Row();
    return !row_.empty();
  }
  bool MoveFirst() override { return Read(1); }
  bool MoveLast() override { return Read(1); }
  // There is no second record, so this always ends the scan, even before a first read. A loop has
  // to begin with MoveFirst or Read(1).
  bool MoveNext() override {
    connection_->RequireOpen();
    row_.clear();
    return false;
  }

  Variant Field(std::string_view name) override {
    connection_->RequireOpen();
    const int index = table_.RequireIndex(name, connection_->dataVersion(), table_.objectName());
    if (row_.empty()) NoCurrentRecord(table_.objectName() + " (call Read(1) first)");
    return row_[static_cast<size_t>(index)];
  }
  std::vector<std::string> FieldNames() override {
    connection_->RequireOpen();
    return table_.FieldNames(connection_->dataVersion());
  }

 private:
  std::shared_ptr<LocalConnection> connection_;
  const TableDef& table_;
  Row row_;
};

// Answers two price questions and has no cursor or current record. Both go through UnitPrice and
// differ only in the price table and in the stock field used when the account has no price of its
// own.
class Pricing final : public SdoObject {
 public:
  explicit Pricing(std::shared_ptr<LocalConnection> connection)
      : connection_(std::move(connection)) {}

  double CustomerUnitPrice(const std::string& accountRef, const std::string& stockCode) override {
    return UnitPrice(TableId::kCustomerPrice, "SALES_PRICE", accountRef, stockCode);
  }
  double SupplierUnitPrice(const std::string& accountRef, const std::string& stockCode) override {
    return UnitPrice(TableId::kSupplierPrice, "LAST_PURCHASE_PRICE", accountRef, stockCode);
  }

 private:
  // The account's own price for the item, else the item's price, else 0.
  double UnitPrice(TableId prices, const char* itemPrice, const std::string& accountRef,
                   const std::string& stockCode) {
    connection_->RequireOpen();
    const std::string sql = "SELECT \"UNIT_PRICE\" FROM " + QuotedName(Table(prices).sqlName()) +
                            " WHERE \"ACCOUNT_REF\" = ?1 AND \"STOCK_CODE\" = ?2";
    {
      // The inner block ends this use of the statement before StockItem is called.
      Use use(connection_->database().Cached(sql));
      use.Bind(1, std::string_view(accountRef)).Bind(2, std::string_view(stockCode));
      // A stored price of 0 counts as the account's price and is returned; only a missing row
      // leads on to the item's price.
      if (use.Step()) return use.Double(0);
    }
    const std::shared_ptr<const Row> item = connection_->StockItem(stockCode);
    // An unknown stock code gives 0 and not an error, so a caller cannot tell it from an item
    // priced at 0.
    if (!item) return 0;
    const TableDef& stock = Table(TableId::kStock);
    return (*item)[static_cast<size_t>(stock.IndexOf(itemPrice, 0))].AsDouble();
  }

  std::shared_ptr<LocalConnection> connection_;
};

}  // namespace

// Makes a new object at each call, and all of them share the one connection. Names must match
// exactly, including case.
std::unique_ptr<SdoObject> CreateLocalObject(const std::shared_ptr<LocalConnection>& connection,
                                             std::string_view name) {
  connection->RequireOpen();
  static const std::pair<std::string_view, TableId> kRecords[] = {
      {"StockRecord", TableId::kStock},       {"SalesRecord", TableId::kCustomer},
      {"PurchaseRecord", TableId::kSupplier}, {"InvoiceRecord", TableId::kInvoice},
      {"SOPRecord", TableId::kSalesOrder},    {"POPRecord", TableId::kPurchaseOrder},
  };
  for (const auto& [object, table] : kRecords) {
    if (name == object) return std::make_unique<RecordSet>(connection, table);
  }
  if (name == "ControlData") return std::make_unique<SingleRecord>(connection, TableId::kControl);
  if (name == "SetupData") return std::make_unique<SingleRecord>(connection, TableId::kSetup);
  if (name == "Pricing") return std::make_unique<Pricing>(connection);
  // The names of the posting objects come from the document definitions, so they are not repeated
  // in the table above.
  for (DocumentKind kind : kDocumentKinds) {
    if (name == Document(kind).postObject) return CreatePosting(connection, kind);
  }
  throw SdoError(SdoErrorCode::kUnknownObject,
                 "Sage Data Objects has no object named \"" + std::string(name) + "\"");
}

}  // namespace kitspan::standin
