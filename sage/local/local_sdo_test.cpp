#include "sage/local/local_sdo.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/date.h"
#include "lib/file.h"
#include "sage/local/company_folder.h"
#include "sage/local/standin_test_support.h"

namespace kitspan {
namespace {

namespace fs = std::filesystem;
using standin_test::kClerk;
using standin_test::kManager;
using standin_test::kManagerPassword;
using standin_test::ScratchFolder;

// The company every test starts from, made once and copied for each test.
class LocalSdoTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The template company is held through a pointer so that its lifetime is that of the suite:
    // made here, before the first test, and removed after the last. Tests copy it and do not write
    // to it, or one test's changes would show up in the next.
    templates_ = new ScratchFolder();
    standin_test::MakeCompany(templates_->Sub("small"), standin_test::SmallCompany());
  }
  static void TearDownTestSuite() {
    delete templates_;
    templates_ = nullptr;
  }

  void SetUp() override {
    // The copy comes before the login, because Connect needs the company to be there. From here on
    // engine_ holds the manager's login for the whole test, so a second connection as the same
    // user is refused until engine_ disconnects.
    fs::copy(templates_->path() / "small", folder_.path() / "company", fs::copy_options::recursive);
    ASSERT_TRUE(Connect(*engine_, kManager, kManagerPassword)) << engine_->LastError().text;
  }

  std::string DataPath() const { return folder_.Sub("company"); }
  bool Connect(SdoEngine& engine, const std::string& user, const std::string& password) {
    return engine.Workspace("MainSpace").Connect(DataPath(), user, password);
  }
  std::unique_ptr<SdoObject> Create(std::string_view name) {
    return engine_->Workspace("MainSpace").CreateObject(name);
  }
  // A second login to the same company, as another user.
  std::unique_ptr<SdoEngine> OtherUser() {
    auto other = CreateLocalSdoEngine();
    // Logs in as the clerk because the manager's name is already taken by engine_. The check is an
    // EXPECT since gtest's ASSERT macros only work in functions returning void. The login ends
    // when the returned engine is destroyed, so a caller that needs the clerk's name again has to
    // drop this engine first.
    EXPECT_TRUE(Connect(*other, kClerk, "")) << other->LastError().text;
    return other;
  }

  // The numbers of the documents, in cursor order.
  static std::vector<int32_t> Scan(SdoObject& records, const char* numberField) {
    std::vector<int32_t> numbers;
    // Starts from the first record wherever the cursor stood, and leaves it past the last one. A
    // caller has to move or look up again before reading a field from the same object.
    for (bool on = records.MoveFirst(); on; on = records.MoveNext()) {
      numbers.push_back(records.Field(numberField).AsInt32());
    }
    return numbers;
  }

  // Rewrites invoice `number` as a posting object does: the header as read,
  // with NOTES_1 set to `note`, and `lines` lines described after the note.
  // A saved document is committed.
  static bool Rewrite(SdoWorkspace& workspace, SdoObject& header, const std::string& note,
                      int lines) {
    // A refused document is not followed by a commit, so documents saved earlier on this
    // connection stay pending.
    if (!RewriteUncommitted(workspace, header, note, lines)) return false;
    workspace.CommitUpdates();
    return true;
  }
  static bool RewriteUncommitted(SdoWorkspace& workspace, SdoObject& header,
                                 const std::string& note, int lines) {
    std::unique_ptr<SdoObject> posting = workspace.CreateObject("InvoicePost");
    // The header needs a current record, or Field raises. Copying by name carries the document
    // number across, which makes the posting replace that document instead of adding one, and
    // keeps fields such as the date and posted code as they were.
    for (const std::string& name : header.FieldNames()) {
      posting->Header().SetField(name, header.Field(name));
    }
    // Has to follow the copy loop, which would otherwise put the old note back.
    posting->Header().SetField("NOTES_1", note);
    for (int n = 1; n <= lines; ++n) {
      SdoObject& item = posting->AddItem();
      item.SetField("STOCK_CODE", "PART-A");
      item.SetField("DESCRIPTION", note + " line " + std::to_string(n));
      item.SetField("QTY_ORDER", n);
      item.SetText(note + " text " + std::to_string(n));
    }
    // The posting object goes away on return, but the saved document does not depend on it: it
    // stays pending in the workspace until it is committed or discarded.
    return posting->Update();
  }

  static void ExpectRaises(SdoErrorCode code, const std::string& textPart,
                           const std::function<void()>& call) {
    // Both the code and a part of the message must match, since several causes share a code such
    // as kFailed. An exception of another type is not caught here and fails the test through
    // gtest.
    try {
      call();
      ADD_FAILURE() << "no error raised; expected one mentioning " << textPart;
    } catch (const SdoError& error) {
      EXPECT_EQ(error.code(), code) << error.what();
      EXPECT_NE(std::string(error.what()).find(textPart), std::string::npos) << error.what();
    }
  }

  static ScratchFolder* templates_;
  ScratchFolder folder_;
  // Declared after folder_, so it is destroyed first and the connection is gone before the folder
  // that holds its company.
  std::unique_ptr<SdoEngine> engine_ = CreateLocalSdoEngine();
};

ScratchFolder* LocalSdoTest::templates_ = nullptr;

TEST_F(LocalSdoTest, CreatesTheLibraryObjectsByNameOnly) {
  for (const char* name :
       {"StockRecord", "SalesRecord", "PurchaseRecord", "InvoiceRecord", "SOPRecord", "POPRecord",
        "ControlData", "SetupData", "Pricing", "InvoicePost", "SOPPost", "POPPost"}) {
    EXPECT_NE(Create(name), nullptr) << name;
  }
  // Names are matched exactly: "Stockrecord" differs from a real name by the case of one letter
  // and is still refused.
  for (const char* name : {"Stockrecord", "InvoicePosting", ""}) {
    ExpectRaises(SdoErrorCode::kUnknownObject, "\"" + std::string(name) + "\"",
                 [&] { Create(name); });
  }
  // Members an object does not have.
  ExpectRaises(SdoErrorCode::kNotSupported, "Type", [&] { Create("SOPPost")->SetType(261); });
  // Link and SetType are members of the common SdoObject interface, so calling one on the wrong
  // kind of object compiles and is only caught by the error raised at run time.
  ExpectRaises(SdoErrorCode::kNotSupported, "Link", [&] { Create("StockRecord")->Link(); });
}

TEST_F(LocalSdoTest, UnknownFieldsRaiseNamingTheField) {
  auto stock = Create("StockRecord");
  stock->SetField("STOCK_CODE", "KIT");
  ASSERT_TRUE(stock->Find(false));
  ExpectRaises(SdoErrorCode::kUnknownField, "COMPONENT_CODE_51",
               [&] { stock->Field("COMPONENT_CODE_51"); });
  ExpectRaises(SdoErrorCode::kUnknownField, "stock_code", [&] { stock->Field("stock_code"); });
  auto posting = Create("InvoicePost");
  ExpectRaises(SdoErrorCode::kUnknownField, "ORDER_NUMBER",
               [&] { posting->Header().SetField("ORDER_NUMBER", 1); });
  // A line's long text is reached through SetText and Text, not as a field, so its name is unknown
  // to Field.
  ExpectRaises(SdoErrorCode::kUnknownField, "Text", [&] { posting->AddItem().Field("Text"); });
  // Only a record's key can be assigned.
  ExpectRaises(SdoErrorCode::kNotSupported, "STOCK_CODE",
               [&] { stock->SetField("DESCRIPTION", "x"); });
}

TEST_F(LocalSdoTest, RefusesValuesAFieldCannotHold) {
  auto posting = Create("InvoicePost");
  // The line belongs to the posting, so this reference is good only while posting exists.
  SdoObject& line = posting->AddItem();
  struct Case {
    const char* field;
    Variant value;
    const char* message;
  };
  // The long texts are one character over their limits, 121 for 120 and 31 for 30, to pin the
  // exact boundary. "12abc" shows that leading digits are not enough, 3e9 is above the 32-bit
  // maximum of 2147483647, and February 2024 has only 29 days.
  const Case refused[] = {
      {"DESCRIPTION", std::string(121, 'x'), "DESCRIPTION is longer than 120 characters"},
      {"STOCK_CODE", std::string(31, 'x'), "STOCK_CODE is longer than 30 characters"},
      {"JOB_REFERENCE", std::string(31, 'x'), "JOB_REFERENCE is longer than 30 characters"},
      {"QTY_ORDER", "12abc", "QTY_ORDER takes a number, not \"12abc\""},
      {"TAX_CODE", 3e9, "TAX_CODE takes a whole number"},
      {"DUE_DATE", "31/02/2024", "DUE_DATE takes a date, not \"31/02/2024\""},
  };
  for (const Case& test : refused) {
    ExpectRaises(SdoErrorCode::kValueRefused, test.message,
                 [&] { line.SetField(test.field, test.value); });
  }
  // What it takes, as the field's type; a text is never cut.
  line.SetField("DESCRIPTION", std::string(120, 'x'));
  EXPECT_EQ(line.Field("DESCRIPTION").AsText().size(), 120u);
  // Spaces around a number are accepted, unlike the trailing letters refused above.
  line.SetField("QTY_ORDER", " 2.5 ");
  EXPECT_EQ(line.Field("QTY_ORDER"), Variant(2.5));
  // A fraction is not refused in a whole-number field, but the half is not rounded up: 2.5 is kept
  // as 2, not 3.
  line.SetField("TAX_CODE", 2.5);
  EXPECT_EQ(line.Field("TAX_CODE"), Variant(int32_t{2}));
  // Date text is read day first. SdoDate is a day count in which 1 January 2024 is 45292, and 15
  // March lies 74 days later, giving 45366.
  line.SetField("DUE_DATE", "15/03/2024");
  EXPECT_EQ(line.Field("DUE_DATE"), Variant(SdoDate{45366}));
  line.SetField("NOMINAL_CODE", 4000);
  EXPECT_EQ(line.Field("NOMINAL_CODE"), Variant("4000"));
  // A new item does not inherit the 2.5 set on the first one, and an unset quantity reads as the
  // number 0.0, not as an empty value.
  EXPECT_EQ(posting->AddItem().Field("QTY_ORDER"), Variant(0.0));
}

TEST_F(LocalSdoTest, FieldsAndLengthsFollowTheDataVersion) {
  struct Case {
    int version;
    bool moreComponents;
    bool purchaseNominal;
    size_t description;
    size_t jobReference;
  };
  // The objects follow the schema's version rules (every threshold: SchemaTest).
  const Case cases[] = {{11, false, false, 60, 20}, {29, true, true, 120, 30}};
  for (const Case& test : cases) {
    SCOPED_TRACE("data version " + std::to_string(test.version));
    const std::string path = folder_.Sub("v" + std::to_string(test.version));
    nlohmann::json company = standin_test::SmallCompany(test.version);
    company["users"] = nlohmann::json::array({{{"name", "MANAGER"}, {"password", ""}}});
    standin_test::MakeCompany(path, company);
    // A separate engine is used because engine_ stays logged in to the fixture's own company.
    auto engine = CreateLocalSdoEngine();
    ASSERT_TRUE(engine->Workspace("MainSpace").Connect(path, "MANAGER", ""));
    EXPECT_EQ(engine->Version(), std::to_string(test.version) + ".0.0");
    auto stock = engine->Workspace("MainSpace").CreateObject("StockRecord");
    const std::vector<std::string> names = stock->FieldNames();
    const auto has = [&](const char* name) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    EXPECT_TRUE(has("COMPONENT_CODE_10"));
    EXPECT_EQ(has("COMPONENT_CODE_11"), test.moreComponents);
    EXPECT_EQ(has("COMPONENT_QTY_50"), test.moreComponents);
    EXPECT_EQ(has("PURCHASE_NOMINAL_CODE"), test.purchaseNominal);
    stock->SetField("STOCK_CODE", "KIT");
    ASSERT_TRUE(stock->Find(false));
    if (!test.moreComponents) {
      // The message names the data version as well as the field, which tells a field missing at
      // this version apart from a misspelt name.
      ExpectRaises(SdoErrorCode::kUnknownField, "COMPONENT_CODE_11 at data version 11",
                   [&] { stock->Field("COMPONENT_CODE_11"); });
    }

    auto posting = engine->Workspace("MainSpace").CreateObject("InvoicePost");
    SdoObject& line = posting->AddItem();
    // The limit itself is accepted before one character more is refused: 60 then 61 at version 11,
    // 120 then 121 at version 29.
    line.SetField("DESCRIPTION", std::string(test.description, 'd'));
    ExpectRaises(SdoErrorCode::kValueRefused, "longer than " + std::to_string(test.description),
                 [&] { line.SetField("DESCRIPTION", std::string(test.description + 1, 'd')); });
    line.SetField("JOB_REFERENCE", std::string(test.jobReference, 'j'));
    ExpectRaises(SdoErrorCode::kValueRefused, "JOB_REFERENCE is longer than",
                 [&] { line.SetField("JOB_REFERENCE", std::string(test.jobReference + 1, 'j')); });
  }
}

TEST_F(LocalSdoTest, CursorsGoInKeyOrder) {
  auto invoices = Create("InvoiceRecord");
  EXPECT_EQ(invoices->Count(), 3);
  EXPECT_EQ(Scan(*invoices, "INVOICE_NUMBER"), (std::vector<int32_t>{1, 2, 3}));
  // The scan already ran off the end. A further MoveNext keeps returning false and does not wrap
  // round to the first record.
  EXPECT_FALSE(invoices->MoveNext());
  ASSERT_TRUE(invoices->MoveLast());
  EXPECT_EQ(invoices->Field("INVOICE_NUMBER").AsInt32(), 3);
  EXPECT_EQ(invoices->Field("INVOICE_DATE"), Variant(SdoDate{45368}));
  EXPECT_EQ(invoices->Field("ACCOUNT_REF").AsText(), "A002");
  EXPECT_FALSE(invoices->MoveNext());

  auto stock = Create("StockRecord");
  std::vector<std::string> codes;
  for (bool on = stock->MoveFirst(); on; on = stock->MoveNext())
    codes.push_back(stock->Field("STOCK_CODE").AsText());
  EXPECT_EQ(codes, (std::vector<std::string>{"KIT", "PART-A", "PART-B"}));

  auto orders = Create("POPRecord");
  // With no records at all, both moves report false instead of raising. Only reading a field
  // without a current record is an error.
  EXPECT_EQ(orders->Count(), 0);
  EXPECT_FALSE(orders->MoveFirst());
  EXPECT_FALSE(orders->MoveLast());
  ExpectRaises(SdoErrorCode::kFailed, "no current record", [&] { orders->Field("ORDER_NUMBER"); });
}

TEST_F(LocalSdoTest, ScanCrossesReadBatches) {
  // More documents than a scan reads at a time, numbered out of order.
  nlohmann::json company = standin_test::SmallCompany();
  company["users"] = nlohmann::json::array({{{"name", "MANAGER"}, {"password", ""}}});
  nlohmann::json invoices = nlohmann::json::array();
  std::vector<int32_t> expected;
  // Numbers go in from 2100 down to 3 in steps of three, so key order is the reverse of insertion
  // order. DELETED_FLAG alternates with n, which lets a later check tell whether the fields really
  // belong to the record the key names.
  for (int32_t n = 700; n >= 1; --n) {
    invoices.push_back({{"INVOICE_NUMBER", n * 3}, {"DELETED_FLAG", n % 2}});
    expected.insert(expected.begin(), n * 3);
  }
  company["invoices"] = invoices;
  const std::string path = folder_.Sub("many");
  standin_test::MakeCompany(path, company);
  auto engine = CreateLocalSdoEngine();
  ASSERT_TRUE(engine->Workspace("MainSpace").Connect(path, "MANAGER", ""));
  auto records = engine->Workspace("MainSpace").CreateObject("InvoiceRecord");
  EXPECT_EQ(Scan(*records, "INVOICE_NUMBER"), expected);
  // A look-up in the middle, and the scan goes on from there.
  records->SetField("INVOICE_NUMBER", 1500);
  // 1500 is 500 * 3, so its flag is 500 % 2 = 0. The next key is 1503, from 501, with flag 1. A
  // cursor that kept rows of the earlier scan, or moved the key without its fields, would fail one
  // of these checks.
  ASSERT_TRUE(records->Find(false));
  EXPECT_EQ(records->Field("DELETED_FLAG").AsInt32(), 0);
  ASSERT_TRUE(records->MoveNext());
  EXPECT_EQ(records->Field("INVOICE_NUMBER").AsInt32(), 1503);
  EXPECT_EQ(records->Field("DELETED_FLAG").AsInt32(), 1);
}

TEST_F(LocalSdoTest, FindLooksUpByKey) {
  auto invoices = Create("InvoiceRecord");
  // The key is a whole number but may be assigned as text.
  invoices->SetField("INVOICE_NUMBER", "2");
  ASSERT_TRUE(invoices->Find(false));
  EXPECT_EQ(invoices->Field("DELETED_FLAG").AsInt32(), 1);
  ASSERT_TRUE(invoices->MoveNext());
  EXPECT_EQ(invoices->Field("INVOICE_NUMBER").AsInt32(), 3);
  // A key that cannot match is a plain miss: assigning "abc" does not raise, though a posting line
  // refuses such text in a number field. The outcome only shows in Find returning false.
  for (const Variant& missing : {Variant(99), Variant("abc"), Variant(0)}) {
    invoices->SetField("INVOICE_NUMBER", missing);
    EXPECT_FALSE(invoices->Find(false)) << missing.AsText();
  }
  // After a failed look-up there is no current record; a move starts again.
  ExpectRaises(SdoErrorCode::kFailed, "no current record",
               [&] { invoices->Field("INVOICE_NUMBER"); });
  // With no current record, MoveNext acts as MoveFirst, so it lands on invoice 1 and not on the
  // one after the last successful look-up.
  ASSERT_TRUE(invoices->MoveNext());
  EXPECT_EQ(invoices->Field("INVOICE_NUMBER").AsInt32(), 1);

  auto stock = Create("StockRecord");
  stock->SetField("STOCK_CODE", "PART-A");
  ASSERT_TRUE(stock->Find(false));
  EXPECT_EQ(stock->Field("SALES_PRICE").AsDouble(), 10);
  EXPECT_EQ(stock->Field("COMPONENT_CODE_1").AsText(), "");
  stock->SetField("STOCK_CODE", "PART");
  EXPECT_FALSE(stock->Find(false));
  // Passing true drops the need for an exact key: no item is called PART, and the look-up lands on
  // PART-A, which comes before PART-B in key order. With false the same key finds nothing.
  ASSERT_TRUE(stock->Find(true));
  EXPECT_EQ(stock->Field("STOCK_CODE").AsText(), "PART-A");
  // Stock codes are case-sensitive, so this misses PART-A.
  stock->SetField("STOCK_CODE", "part-a");
  EXPECT_FALSE(stock->Find(false));

  auto customers = Create("SalesRecord");
  customers->SetField("ACCOUNT_REF", "A001");
  ASSERT_TRUE(customers->Find(false));
  EXPECT_EQ(customers->Field("DISCOUNT_TYPE").AsInt32(), 2);
  EXPECT_EQ(customers->Field("DISCOUNT_RATE").AsDouble(), 5);
  // Looking up before a key was assigned is a misuse and raises, where a key that is merely absent
  // returns false.
  ExpectRaises(SdoErrorCode::kFailed, "assign", [&] { Create("PurchaseRecord")->Find(false); });
}

TEST_F(LocalSdoTest, LinkGivesTheLinesInOrder) {
  auto invoices = Create("InvoiceRecord");
  ExpectRaises(SdoErrorCode::kFailed, "no current record", [&] { invoices->Link(); });
  invoices->SetField("INVOICE_NUMBER", 1);
  ASSERT_TRUE(invoices->Find(false));
  // The lines come as an object with its own cursor. Moving through them leaves the invoice where
  // it is, which is why MoveNext below goes from invoice 1 to 2.
  auto lines = invoices->Link();
  ASSERT_EQ(lines->Count(), 3);
  std::vector<std::string> seen;
  for (bool on = lines->MoveFirst(); on; on = lines->MoveNext()) {
    seen.push_back(lines->Field("STOCK_CODE").AsText() + "/" + lines->Text() + "/" +
                   lines->Field("QTY_ORDER").AsText());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"KIT/first/2", "M/second/0", "PART-B/third/5"}));
  EXPECT_FALSE(lines->MoveNext());
  ExpectRaises(SdoErrorCode::kFailed, "no current record", [&] { lines->Text(); });
  EXPECT_EQ(lines->FieldNames().front(), "STOCK_CODE");
  ExpectRaises(SdoErrorCode::kUnknownField, "INVOICE_NUMBER",
               [&] { lines->Field("INVOICE_NUMBER"); });

  ASSERT_TRUE(invoices->MoveNext());
  // An invoice without lines gives an empty object, not a null one, so callers can loop over it
  // without a check.
  EXPECT_EQ(invoices->Link()->Count(), 0);
}

TEST_F(LocalSdoTest, FieldsListsEveryFieldInOrder) {
  auto invoices = Create("InvoiceRecord");
  const std::vector<std::string> names = invoices->FieldNames();
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
            (std::vector<std::string>{"INVOICE_NUMBER", "INVOICE_DATE", "INVOICE_TYPE_CODE",
                                      "POSTED_CODE", "DELETED_FLAG"}));
  // A posting header lists the same fields in the same order as the record, which is what lets
  // Rewrite copy one into the other by name.
  EXPECT_EQ(Create("InvoicePost")->Header().FieldNames(), names);
  ASSERT_TRUE(invoices->MoveFirst());
  for (const std::string& name : names) EXPECT_NO_THROW(invoices->Field(name)) << name;
  auto control = Create("ControlData");
  const std::vector<std::string> controlNames = control->FieldNames();
  EXPECT_NE(std::find(controlNames.begin(), controlNames.end(), "T99_Rate"), controlNames.end());
}

TEST_F(LocalSdoTest, ControlAndSetupDataAreReadAsRecordOne) {
  auto control = Create("ControlData");
  // Unlike the record objects, this one has no cursor to move: Read(1) has to come first, and the
  // error text says so. A record number of 2 returns false and does not raise.
  ExpectRaises(SdoErrorCode::kFailed, "Read(1)", [&] { control->Field("T1_Rate"); });
  EXPECT_FALSE(control->Read(2));
  ASSERT_TRUE(control->Read(1));
  EXPECT_EQ(control->Field("T1_Rate").AsDouble(), 20);
  EXPECT_EQ(control->Field("T5_Rate").AsDouble(), 5);
  EXPECT_EQ(control->Field("T99_Rate").AsDouble(), 0);
  auto setup = Create("SetupData");
  ASSERT_TRUE(setup->Read(1));
  EXPECT_EQ(setup->Field("BASE_CURRENCY").AsText(), "GBP");
  EXPECT_EQ(setup->Field("SALES_NOMINAL").AsText(), "4000");
  EXPECT_EQ(setup->Field("STOCK_QTYDP").AsInt32(), 0);
}

TEST_F(LocalSdoTest, PricingPrefersTheAccountsOwnPrice) {
  auto pricing = Create("Pricing");
  // A001 has its own price of 9.99 for PART-A, while A002 gets the 10 of the stock record's
  // SALES_PRICE. The supplier side works the same way: S001 has 5.5 and another account gets 6. An
  // unknown stock code prices at 0 without an error.
  EXPECT_EQ(pricing->CustomerUnitPrice("A001", "PART-A"), 9.99);
  EXPECT_EQ(pricing->CustomerUnitPrice("A002", "PART-A"), 10);
  EXPECT_EQ(pricing->CustomerUnitPrice("A001", "PART-B"), 4.25);
  EXPECT_EQ(pricing->SupplierUnitPrice("S001", "PART-A"), 5.5);
  EXPECT_EQ(pricing->SupplierUnitPrice("A001", "PART-A"), 6);
  EXPECT_EQ(pricing->CustomerUnitPrice("A001", "NO-SUCH"), 0);
}

TEST_F(LocalSdoTest, UpdateReplacesTheDocumentWithTheSameNumber) {
  SdoWorkspace& workspace = engine_->Workspace("MainSpace");
  auto invoices = Create("InvoiceRecord");
  invoices->SetField("INVOICE_NUMBER", 1);
  ASSERT_TRUE(invoices->Find(false));
  ASSERT_TRUE(Rewrite(workspace, *invoices, "new", 2));
  // The record stays on the document and reads what was stored; its own
  // change is no one else's, so it can be written again.
  EXPECT_EQ(invoices->Field("NOTES_1").AsText(), "new");
  // Written a second time with no new Find in between.
  ASSERT_TRUE(Rewrite(workspace, *invoices, "newer", 1));

  auto again = Create("InvoiceRecord");
  again->SetField("INVOICE_NUMBER", 1);
  ASSERT_TRUE(again->Find(false));
  EXPECT_EQ(again->Field("NOTES_1").AsText(), "newer");
  EXPECT_EQ(again->Field("POSTED_CODE").AsInt32(), 1);
  EXPECT_EQ(again->Field("INVOICE_DATE"), Variant(SdoDate{45366}));
  auto lines = again->Link();
  // Lines are replaced as a whole and not merged: the invoice had three, then two, and only the
  // last posting's single line is left.
  ASSERT_EQ(lines->Count(), 1);
  ASSERT_TRUE(lines->MoveFirst());
  EXPECT_EQ(lines->Field("DESCRIPTION").AsText(), "newer line 1");
  EXPECT_EQ(lines->Text(), "newer text 1");
  EXPECT_EQ(again->Count(), 3);

  // A new number adds a document; number 0 takes the next one.
  for (int32_t number : {10, 0}) {
    auto posting = Create("InvoicePost");
    posting->SetType(261);
    posting->Header().SetField("INVOICE_NUMBER", number);
    posting->Header().SetField("ACCOUNT_REF", "A002");
    posting->AddItem().SetField("STOCK_CODE", "KIT");
    ASSERT_TRUE(posting->Update());
  }
  // Number 0 became 11, one after the 10 added just before it. These two are not committed, yet
  // the count of records seen here includes them, because a connection reads its own pending
  // documents.
  EXPECT_EQ(Scan(*again, "INVOICE_NUMBER"), (std::vector<int32_t>{1, 2, 3, 10, 11}));
}

// Items take over the rows of earlier postings' items: whatever those held,
// a new item reads as empty as the first item of the connection did.
TEST_F(LocalSdoTest, ItemsOfALaterPostingStartEmpty) {
  std::vector<std::string> names;
  std::vector<Variant> empty;
  {
    auto first = Create("InvoicePost");
    SdoObject& item = first->AddItem();
    names = item.FieldNames();
    // These readings from the first item, taken before anything was written to a line, are the
    // baseline for the later comparison.
    for (const std::string& name : names) empty.push_back(item.Field(name));
  }
  {
    auto earlier = Create("InvoicePost");
    // Every field of one item, a few of another (the tracked case).
    SdoObject& full = earlier->AddItem();
    for (const std::string& name : names) {
      const Variant value = full.Field(name);
      // The kind a field reads as picks a value it will accept: text for text fields, 7 for the
      // others. Both differ from an empty reading, so a leftover would be noticed.
      full.SetField(name, value.kind() == Variant::Kind::kText ? Variant("X") : Variant(7));
    }
    SdoObject& few = earlier->AddItem();
    few.SetField("STOCK_CODE", "PART-A");
    few.SetField("QTY_ORDER", 3);
    // Setting the same field twice checks that clearing still works when a field was written more
    // than once.
    few.SetField("QTY_ORDER", 4);
  }
  auto later = Create("InvoicePost");
  // The earlier posting had two items, so three items here cover the one filled completely, the
  // one filled in part, and one beyond them.
  for (int n = 0; n < 3; ++n) {
    SdoObject& item = later->AddItem();
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(item.Field(names[i]), empty[i]) << names[i] << " of item " << n;
    }
  }
}

TEST_F(LocalSdoTest, TheInvoicePostingTypeDecidesWhatIsStored) {
  const struct {
    int32_t headerCode;
    std::optional<int16_t> type;  // none: Type is not set
    // The header's code is kept when it fits the posting type, and otherwise the type's default is
    // stored: 3 for 265, 4 for 279, 2 for 264 and 0 for 261. So header 7 with 264 stays 7, but 3
    // with 261 becomes 0. With no type set, these rows behave like 261.
    int32_t stored;
  } kCases[] = {
      {3, 265, 3}, {4, 279, 4}, {7, 264, 7},          {8, 264, 8},
      {0, 261, 0}, {5, 261, 5}, {3, 261, 0},          {0, 265, 3},
      {0, 279, 4}, {0, 264, 2}, {3, std::nullopt, 0}, {0, std::nullopt, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.headerCode) + " " + std::to_string(c.type.value_or(0)));
    auto posting = Create("InvoicePost");
    if (c.type) posting->SetType(*c.type);
    // The same number is used for all the cases, so each posting replaces the one before it and
    // the look-up below finds the latest.
    posting->Header().SetField("INVOICE_NUMBER", 20);
    posting->Header().SetField("INVOICE_TYPE_CODE", c.headerCode);
    ASSERT_TRUE(posting->Update()) << engine_->LastError().text;
    auto invoices = Create("InvoiceRecord");
    invoices->SetField("INVOICE_NUMBER", 20);
    ASSERT_TRUE(invoices->Find(false));
    EXPECT_EQ(invoices->Field("INVOICE_TYPE_CODE").AsInt32(), c.stored);
  }
  ExpectRaises(SdoErrorCode::kValueRefused, "Type 262",
               [&] { Create("InvoicePost")->SetType(262); });
  ExpectRaises(SdoErrorCode::kNotSupported, "Type", [&] { Create("SOPPost")->SetType(261); });
}

TEST_F(LocalSdoTest, UpdateRefusesADocumentChangedSinceItWasRead) {
  SdoWorkspace& workspace = engine_->Workspace("MainSpace");
  auto invoices = Create("InvoiceRecord");
  invoices->SetField("INVOICE_NUMBER", 3);
  // This read has to come before the other user's write. Read afterwards, the record would be up
  // to date and there would be no conflict to refuse.
  ASSERT_TRUE(invoices->Find(false));

  std::unique_ptr<SdoEngine> other = OtherUser();
  auto theirs = other->Workspace("MainSpace").CreateObject("InvoiceRecord");
  theirs->SetField("INVOICE_NUMBER", 3);
  ASSERT_TRUE(theirs->Find(false));
  ASSERT_TRUE(Rewrite(other->Workspace("MainSpace"), *theirs, "theirs", 4));

  EXPECT_FALSE(Rewrite(workspace, *invoices, "mine", 1));
  EXPECT_NE(engine_->LastError().text.find("changed by another user"), std::string::npos)
      << engine_->LastError().text;
  auto check = Create("InvoiceRecord");
  check->SetField("INVOICE_NUMBER", 3);
  ASSERT_TRUE(check->Find(false));
  EXPECT_EQ(check->Field("NOTES_1").AsText(), "theirs");
  // Four lines are the other user's. The refused posting had one, so neither its header nor its
  // lines got through.
  EXPECT_EQ(check->Link()->Count(), 4);

  // Read again, the document can be written.
  ASSERT_TRUE(invoices->Find(false));
  EXPECT_TRUE(Rewrite(workspace, *invoices, "mine", 1));
}

TEST_F(LocalSdoTest, UpdateRefusesADocumentHeldOpenElsewhere) {
  SdoWorkspace& workspace = engine_->Workspace("MainSpace");
  auto invoices = Create("InvoiceRecord");
  invoices->SetField("INVOICE_NUMBER", 1);
  ASSERT_TRUE(invoices->Find(false));
  {
    // The lock lasts as long as this object, so leaving the block releases it and the next rewrite
    // goes through.
    Result<std::unique_ptr<DocumentLock>> lock = LockDocument(DataPath(), kInvoiceKind, 1);
    ASSERT_TRUE(lock.ok()) << lock.message();
    // A second lock is refused even within one process. Locks are told apart by kind as well as
    // number, so sales order 1 is free while invoice 1 is held.
    EXPECT_FALSE(LockDocument(DataPath(), kInvoiceKind, 1).ok());
    EXPECT_TRUE(LockDocument(DataPath(), kSalesOrderKind, 1).ok());
    EXPECT_FALSE(Rewrite(workspace, *invoices, "locked", 1));
    EXPECT_NE(engine_->LastError().text.find("open elsewhere"), std::string::npos);
    EXPECT_EQ(invoices->Link()->Count(), 3);

    // Held before a login, it is refused to that login too.
    std::unique_ptr<SdoEngine> other = OtherUser();
    auto theirs = other->Workspace("MainSpace").CreateObject("InvoiceRecord");
    theirs->SetField("INVOICE_NUMBER", 1);
    // A held document can still be looked up and read; only storing it is refused.
    ASSERT_TRUE(theirs->Find(false));
    EXPECT_FALSE(Rewrite(other->Workspace("MainSpace"), *theirs, "theirs", 1));
  }
  EXPECT_TRUE(Rewrite(workspace, *invoices, "free", 1));
  {
    // Another document held open leaves this one free.
    Result<std::unique_ptr<DocumentLock>> lock = LockDocument(DataPath(), kInvoiceKind, 2);
    ASSERT_TRUE(lock.ok()) << lock.message();
    ASSERT_TRUE(invoices->Find(false));
    EXPECT_TRUE(Rewrite(workspace, *invoices, "free again", 1));
  }
  EXPECT_FALSE(LockDocument(folder_.Sub("nothing"), kInvoiceKind, 1).ok());
}

// Saved documents are pending until CommitUpdates or Disconnect stores them
// all, or DiscardUpdates gives them up: this connection reads them at once,
// another only once stored. A refused one among them leaves the others
// pending as they were.
TEST_F(LocalSdoTest, SavedDocumentsAreStoredTogetherByCommitUpdatesOrDisconnect) {
  SdoWorkspace& workspace = engine_->Workspace("MainSpace");
  // The NOTES_1 of invoices 1 to 3, read by this login or by a new one.
  const auto notes = [&](bool mine) {
    // Asking for the other view opens a fresh login and closes it on return. The clerk must
    // therefore not be logged in anywhere else when notes(false) is called.
    std::unique_ptr<SdoEngine> other = mine ? nullptr : OtherUser();
    auto invoices = (mine ? *engine_ : *other).Workspace("MainSpace").CreateObject("InvoiceRecord");
    std::vector<std::string> read;
    for (bool on = invoices->MoveFirst(); on; on = invoices->MoveNext())
      read.push_back(invoices->Field("NOTES_1").AsText());
    return read;
  };
  const std::vector<std::string> before = notes(false);
  ASSERT_EQ(before.size(), 3u);
  auto invoices = Create("InvoiceRecord");
  const auto rewrite = [&](int32_t number, const std::string& note) {
    invoices->SetField("INVOICE_NUMBER", number);
    EXPECT_TRUE(invoices->Find(false));
    return RewriteUncommitted(workspace, *invoices, note, 1);
  };
  // Invoice 2 as read here, then changed by another user.
  auto stale = Create("InvoiceRecord");
  stale->SetField("INVOICE_NUMBER", 2);
  ASSERT_TRUE(stale->Find(false));
  {
    // The block ends this login before the next call of notes(false), which needs the clerk's name
    // for itself.
    std::unique_ptr<SdoEngine> other = OtherUser();
    auto theirs = other->Workspace("MainSpace").CreateObject("InvoiceRecord");
    theirs->SetField("INVOICE_NUMBER", 2);
    ASSERT_TRUE(theirs->Find(false));
    ASSERT_TRUE(Rewrite(other->Workspace("MainSpace"), *theirs, "theirs", 1));
  }

  ASSERT_TRUE(rewrite(1, "one"));
  // The refusal sits between two good updates on purpose: it must neither drop the pending invoice
  // 1 nor stop invoice 3 from being added.
  EXPECT_FALSE(RewriteUncommitted(workspace, *stale, "two", 1));
  ASSERT_TRUE(rewrite(3, "three"));
  EXPECT_EQ(notes(true), (std::vector<std::string>{"one", "theirs", "three"}));
  EXPECT_EQ(notes(false), (std::vector<std::string>{before[0], "theirs", before[2]}));

  workspace.CommitUpdates();
  EXPECT_EQ(notes(false), (std::vector<std::string>{"one", "theirs", "three"}));

  ASSERT_TRUE(rewrite(2, "given up"));
  ASSERT_TRUE(rewrite(3, "given up"));
  workspace.DiscardUpdates();
  EXPECT_EQ(notes(true), (std::vector<std::string>{"one", "theirs", "three"}));
  EXPECT_EQ(notes(false), (std::vector<std::string>{"one", "theirs", "three"}));

  ASSERT_TRUE(rewrite(2, "two"));
  invoices.reset();
  stale.reset();
  // No CommitUpdates comes before this, so "two" can only have been stored by Disconnect.
  workspace.Disconnect();
  EXPECT_EQ(notes(false), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(LocalSdoTest, ReadersAreNotBlockedByAWriterAndWritersWait) {
  // Another process's write transaction, held open.
  sqlite3* writer = nullptr;
  ASSERT_EQ(
      sqlite3_open(Utf8OfPath(folder_.path() / "company" / kCompanyDatabaseName).c_str(), &writer),
      SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock at once. The changed note is uncommitted, so the
  // reads below must return at once and still see the old empty note.
  ASSERT_EQ(sqlite3_exec(
                writer,
                "BEGIN IMMEDIATE; UPDATE invoices SET NOTES_1 = 'pending' WHERE INVOICE_NUMBER = 2",
                nullptr, nullptr, nullptr),
            SQLITE_OK);

  auto invoices = Create("InvoiceRecord");
  invoices->SetField("INVOICE_NUMBER", 2);
  ASSERT_TRUE(invoices->Find(false));
  EXPECT_EQ(invoices->Field("NOTES_1").AsText(), "");
  EXPECT_EQ(Scan(*invoices, "INVOICE_NUMBER").size(), 3u);

  // A writer waits for the other to finish instead of failing.
  std::thread commit([writer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
  });
  // Invoice 1 is used because the other transaction changes invoice 2; the same one would risk a
  // refusal as changed by another user.
  ASSERT_TRUE(invoices->MoveFirst());
  // The result is kept and checked last, so the thread is joined and the connection closed first.
  const bool stored = Rewrite(engine_->Workspace("MainSpace"), *invoices, "after", 1);
  commit.join();
  sqlite3_close(writer);
  EXPECT_TRUE(stored) << engine_->LastError().text;
}

TEST_F(LocalSdoTest, AUserLogsInOnceAtATime) {
  auto second = CreateLocalSdoEngine();
  // User names ignore case: "manager" counts as the user already logged in, and can itself log in
  // once that login ends.
  for (const char* user : {kManager, "manager"}) {
    EXPECT_FALSE(Connect(*second, user, kManagerPassword));
    EXPECT_EQ(second->LastError().code, SdoErrorCode::kUserInUse) << second->LastError().text;
  }
  engine_->Workspace("MainSpace").Disconnect();
  EXPECT_TRUE(Connect(*second, "manager", kManagerPassword)) << second->LastError().text;
  // A successful Connect clears the error left by the refused attempts.
  EXPECT_EQ(second->LastError().code, SdoErrorCode::kNone);
}

TEST_F(LocalSdoTest, ConnectTellsWhyItFailed) {
  fs::create_directories(folder_.path() / "sage");
  // Makes a folder that exists and has a data file but no company database, to set it apart from a
  // path that is missing altogether.
  ASSERT_TRUE(
      WriteFileAtomically(folder_.path() / "sage" / "setup.dta", std::string("\x01\x02sage", 6))
          .ok());
  struct Case {
    std::string path;
    const char* user;
    const char* password;
    SdoErrorCode code;
  };
  // A wrong password and an unknown user give the same code. The manager is logged in through
  // engine_ at this point, so the first case also shows that a wrong password is reported as such,
  // not as a user in use.
  const Case cases[] = {
      {DataPath(), kManager, "Secret", SdoErrorCode::kLoginFailed},
      {DataPath(), "NOBODY", kManagerPassword, SdoErrorCode::kLoginFailed},
      {DataPath(), "", "", SdoErrorCode::kLoginFailed},
      {folder_.Sub("missing"), kManager, kManagerPassword, SdoErrorCode::kInvalidDataPath},
      {folder_.Sub("sage"), kManager, kManagerPassword, SdoErrorCode::kInvalidDataPath},
  };
  for (const Case& test : cases) {
    auto engine = CreateLocalSdoEngine();
    EXPECT_FALSE(engine->Workspace("MainSpace").Connect(test.path, test.user, test.password));
    EXPECT_EQ(engine->LastError().code, test.code) << test.path << " " << test.user;
    EXPECT_FALSE(engine->LastError().text.empty());
    // The error text may end up in front of a user or in a log, so it must not repeat the
    // password.
    EXPECT_EQ(engine->LastError().text.find(kManagerPassword), std::string::npos);
    ExpectRaises(SdoErrorCode::kNotConnected, "connection",
                 [&] { engine->Workspace("MainSpace").CreateObject("StockRecord"); });
  }
}

TEST_F(LocalSdoTest, ObjectsStopWorkingAtDisconnect) {
  auto invoices = Create("InvoiceRecord");
  ASSERT_TRUE(invoices->MoveFirst());
  // Taken while connected, to show that lines already handed out stop working along with their
  // record. Both objects still exist after the disconnect and raise when used.
  auto lines = invoices->Link();
  engine_->Workspace("MainSpace").Disconnect();
  ExpectRaises(SdoErrorCode::kNotConnected, "closed", [&] { invoices->MoveNext(); });
  ExpectRaises(SdoErrorCode::kNotConnected, "closed", [&] { lines->Count(); });
}

}  // namespace
}  // namespace kitspan
