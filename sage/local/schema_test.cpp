#include "sage/local/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sage/sdo.h"

namespace kitspan::standin {
namespace {

// The fields the program reads and writes, with their types, as the objects
// that hold them must have them.
TEST(SchemaTest, HasTheFieldsTheProgramUses) {
  struct Case {
    TableId table;
    const char* name;
    FieldType type;
  };
  // Numbered fields are sampled at the ends of their ranges, such as COMPONENT_CODE_50 or T0_Rate
  // and T99_Rate; the absent names further down lie just outside those ranges.
  const Case cases[] = {
      {TableId::kStock, "STOCK_CODE", FieldType::kText},
      {TableId::kStock, "COMPONENT_CODE_1", FieldType::kText},
      {TableId::kStock, "COMPONENT_CODE_50", FieldType::kText},
      {TableId::kStock, "COMPONENT_QTY_50", FieldType::kDouble},
      {TableId::kStock, "DISC_A_LEVEL_1_QTY", FieldType::kDouble},
      {TableId::kStock, "DISC_E_LEVEL_10_RATE", FieldType::kDouble},
      {TableId::kStock, "PURCHASE_NOMINAL_CODE", FieldType::kText},
      {TableId::kStock, "WEB_LONGDESCRIPTION", FieldType::kText},
      {TableId::kStock, "LAST_PURCHASE_PRICE", FieldType::kDouble},
      {TableId::kCustomer, "DISCOUNT_TYPE", FieldType::kInteger},
      {TableId::kSupplier, "DISCOUNT_RATE", FieldType::kDouble},
      {TableId::kControl, "T0_Rate", FieldType::kDouble},
      {TableId::kControl, "T99_Rate", FieldType::kDouble},
      {TableId::kSetup, "ALLOW_NEGATIVE_STOCK", FieldType::kInteger},
      {TableId::kSetup, "BASE_CURRENCY", FieldType::kText},
      {TableId::kInvoice, "INVOICE_TYPE_CODE", FieldType::kInteger},
      {TableId::kInvoice, "INVOICE_DATE", FieldType::kDate},
      {TableId::kSalesOrder, "STATUS", FieldType::kInteger},
      {TableId::kPurchaseOrder, "ORDER_NUMBER", FieldType::kInteger},
      {TableId::kInvoiceLine, "SERVICE_FLAG", FieldType::kInteger},
      {TableId::kSalesOrderLine, "JOB_REFERENCE", FieldType::kText},
      {TableId::kPurchaseOrderLine, "DEPT_NUMBER", FieldType::kInteger},
  };
  for (const Case& test : cases) {
    const TableDef& table = Table(test.table);
    const int index = table.IndexOf(test.name, 30);
    // Ends the test on a missing name, because a negative index must not reach table.field(index).
    ASSERT_GE(index, 0) << table.objectName() << " " << test.name;
    EXPECT_EQ(table.field(index).type, test.type) << test.name;
  }
  for (const char* absent : {"DISC_F_LEVEL_1_QTY", "DISC_A_LEVEL_11_QTY", "T100_Rate",
                             "COMPONENT_CODE_51", "COMPONENT_CODE_0", "t1_rate"}) {
    // One sum covers both tables: with -1 for a missing name, absence from both gives -2, while a
    // name found in either, even at index 0, gives at least -1 and fails. "t1_rate" is in the list
    // because the look-up must tell upper from lower case.
    EXPECT_LT(
        Table(TableId::kStock).IndexOf(absent, 30) + Table(TableId::kControl).IndexOf(absent, 30),
        -1)
        << absent;
  }
}

TEST(SchemaTest, FieldsAndLengthsFollowTheDataVersion) {
  struct Case {
    TableId table;
    const char* name;
    int version;
    bool exists;
    int length;  // texts
  };
  // Rows come in pairs around a change of layout: COMPONENT_CODE_11 is absent at 11 and present at
  // 12, and the stock DESCRIPTION grows from 60 at version 28 to 120 at 29. A length of 0 marks a
  // row whose length is not compared.
  const Case cases[] = {
      {TableId::kStock, "COMPONENT_CODE_10", 10, true, 30},
      {TableId::kStock, "COMPONENT_CODE_11", 11, false, 0},
      {TableId::kStock, "COMPONENT_QTY_11", 11, false, 0},
      {TableId::kStock, "COMPONENT_CODE_11", 12, true, 30},
      {TableId::kStock, "COMPONENT_QTY_50", 12, true, 0},
      {TableId::kStock, "PURCHASE_NOMINAL_CODE", 12, false, 0},
      {TableId::kStock, "PURCHASE_NOMINAL_CODE", 13, true, 8},
      {TableId::kStock, "STOCK_CODE", 10, true, 30},
      {TableId::kStock, "STOCK_CODE", 30, true, 30},
      {TableId::kStock, "DESCRIPTION", 28, true, 60},
      {TableId::kStock, "DESCRIPTION", 29, true, 120},
      {TableId::kInvoiceLine, "DESCRIPTION", 28, true, 60},
      {TableId::kSalesOrderLine, "DESCRIPTION", 29, true, 120},
      {TableId::kPurchaseOrderLine, "JOB_REFERENCE", 16, true, 20},
      {TableId::kInvoiceLine, "JOB_REFERENCE", 17, true, 30},
      {TableId::kInvoiceLine, "STOCK_CODE", 10, true, 30},
      // Today's Sage keeps v30's layout and description length.
      {TableId::kInvoiceLine, "DESCRIPTION", 32, true, 120},
      {TableId::kStock, "DESCRIPTION", 33, true, 120},
      {TableId::kPurchaseOrderLine, "JOB_REFERENCE", 31, true, 30},
  };
  for (const Case& test : cases) {
    const TableDef& table = Table(test.table);
    const int index = table.IndexOf(test.name, test.version);
    ASSERT_EQ(index >= 0, test.exists) << test.name << " at " << test.version;
    // The index is tested first, since a field the version lacks has no entry whose type could be
    // read.
    if (index < 0 || table.field(index).type != FieldType::kText) continue;
    EXPECT_EQ(table.field(index).MaxLength(test.version), test.length)
        << test.name << " at " << test.version;
  }
  for (TableId id : {TableId::kStock, TableId::kInvoice, TableId::kInvoiceLine,
                     TableId::kSalesOrder, TableId::kPurchaseOrderLine, TableId::kSetup}) {
    // The lists are compared element by element, so later versions must keep the order of version
    // 30 as well as its names.
    for (int version : {31, 32, 33}) {
      EXPECT_EQ(Table(id).FieldNames(version), Table(id).FieldNames(30)) << version;
    }
  }
}

// The resolver guesses the field a name's text named before, then the field
// after the last one asked (the first after the last); every name must still
// resolve as the table's look-up does, in any order, from a text reused for
// another name of the same length differing in any of its words too, and a
// field the data version lacks must stay unknown however it is reached.
TEST(SchemaTest, ResolverAgreesWithTheLookUpInAnyOrder) {
  const TableDef& stock = Table(TableId::kStock);
  for (int version : {11, 30}) {
    // A new resolver for each version keeps guesses made at 11 out of the pass at 30; mixing
    // versions on one resolver is tested at the end.
    FieldResolver resolver(stock);
    std::vector<std::string> names = stock.FieldNames(version);
    // In order twice (the second pass from the first field after the last),
    // then backwards.
    for (int pass = 0; pass < 3; ++pass) {
      for (const std::string& name : names) {
        EXPECT_EQ(resolver.Require(name, version, "StockRecord"), stock.IndexOf(name, version))
            << name << " at " << version;
      }
      // Turning the list round after pass 1 makes passes 0 and 1 run forwards and pass 2
      // backwards, where the field after the last one asked is the wrong guess.
      if (pass == 1) std::reverse(names.begin(), names.end());
    }
  }
  FieldResolver resolver(stock);
  // One buffer, one name after another: the same text, another field.
  std::string text;
  // The longest name below has 19 characters, so no assign outgrows the buffer and each name
  // appears at the same address as the one before.
  text.reserve(32);
  // Neighbours of equal length differ at chosen places: BARCODF in its last letter,
  // CXMPONENT_CODE_10 in its second, WEB_LONGDXSCRIPTION in its tenth and COMPONENT_CODE_1X in its
  // seventeenth. A resolver that compared just the address, the length or part of the text would
  // return the earlier field.
  for (const char* name : {"STOCK_CODE", "DESCRIPTION", "STOCK_CODE", "BARCODE", "BARCODF",
                           "WEB_LONGDESCRIPTION", "WEB_LONGDXSCRIPTION", "COMPONENT_CODE_10",
                           "CXMPONENT_CODE_10", "COMPONENT_CODE_10", "COMPONENT_CODE_1X"}) {
    text.assign(name);
    const char* const address = text.data();
    const int expected = stock.IndexOf(name, 30);
    // Where IndexOf reports an unknown name by a negative index, Require must throw.
    if (expected < 0) {
      EXPECT_THROW(resolver.Require(text, 30, "StockRecord"), SdoError) << name;
    } else {
      EXPECT_EQ(resolver.Require(text, 30, "StockRecord"), expected) << name;
    }
    ASSERT_EQ(text.data(), address);
  }
  const std::string code11 = "COMPONENT_CODE_11";
  // Resolving at version 30 first gives this text a remembered field, so the request at version 11
  // meets a guess that is right by name but not valid for that version.
  EXPECT_GE(resolver.Require(code11, 30, "StockRecord"), 0);
  resolver.Require("COMPONENT_QTY_10", 11, "StockRecord");
  // The second attempt follows a failed one, which must not leave behind a guess that lets the
  // same name through.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      resolver.Require(code11, 11, "StockRecord");
      ADD_FAILURE() << "COMPONENT_CODE_11 resolved at data version 11";
    } catch (const SdoError& error) {
      EXPECT_EQ(error.code(), SdoErrorCode::kUnknownField);
    }
  }
}

TEST(SchemaTest, StoresValuesAsTheFieldsType) {
  const TableDef& lines = Table(TableId::kInvoiceLine);
  // Looks the field up at version 30 and passes the index on unchecked, so the names in the cases
  // must exist at that version.
  const auto stored = [&](const char* name, const Variant& value) {
    return StoredValue(lines.field(lines.IndexOf(name, 30)), 30, value);
  };
  struct Case {
    const char* field;
    Variant value;
    Variant stored;
  };
  // Halves round to the even neighbour, 2.5 to 2 and 3.5 to 4, while a date drops its fraction,
  // 45366.75 to 45366. True is stored as -1, and an empty text becomes date 0.
  const Case cases[] = {
      {"DESCRIPTION", 2.5, "2.5"},
      {"DESCRIPTION", SdoDate{45366}, "15/03/2024"},
      {"DESCRIPTION", Variant(), ""},
      {"TAX_CODE", 2.5, int32_t{2}},
      {"TAX_CODE", 3.5, int32_t{4}},
      {"TAX_CODE", " 12 ", int32_t{12}},
      {"TAX_CODE", true, int32_t{-1}},
      {"QTY_ORDER", "-1.5e1", -15.0},
      {"QTY_ORDER", "+3", 3.0},
      {"QTY_ORDER", int32_t{7}, 7.0},
      {"DUE_DATE", "2024-03-15", SdoDate{45366}},
      {"DUE_DATE", "15/03/2024", SdoDate{45366}},
      {"DUE_DATE", "", SdoDate{0}},
      {"DUE_DATE", 45366.75, SdoDate{45366}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(stored(test.field, test.value), test.stored)
        << test.field << " " << test.value.AsText();
  }
  // 1e10 is beyond the 32-bit range, 2024-02-30 has the right form but is no real day, and 121
  // characters are one more than DESCRIPTION holds. An empty text is refused for a number although
  // a date accepts it. The third member is not read here.
  const Case refused[] = {
      {"TAX_CODE", "12abc", {}},      {"TAX_CODE", "", {}},
      {"TAX_CODE", 1e10, {}},         {"QTY_ORDER", "1,5", {}},
      {"QTY_ORDER", "inf", {}},       {"DUE_DATE", "2024-02-30", {}},
      {"DUE_DATE", "15.03.2024", {}}, {"DESCRIPTION", std::string(121, 'x'), {}},
  };
  for (const Case& test : refused) {
    EXPECT_THROW(stored(test.field, test.value), SdoError)
        << test.field << " " << test.value.AsText();
  }
  // Lengths count characters, not bytes.
  std::string accents;
  // Each of these characters takes two bytes in UTF-8, so the text has 120 characters in 240 bytes
  // and would be refused if bytes were counted.
  for (int i = 0; i < 120; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(stored("DESCRIPTION", accents), Variant(accents));
}

}  // namespace
}  // namespace kitspan::standin
