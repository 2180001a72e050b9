#include "engine/form_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kitspan {
namespace {

std::string TextOf(const Variant& value) {
  std::string text;
  EXPECT_TRUE(AppendJsonValue(text, value));
  return text;
}

// The journal's files keep their bytes: a number is written as it always
// was, whichever way its text is made.
TEST(FormText, NumbersKeepTheirText) {
  const struct {
    double number;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {0.01, "0.01"},
      {0.07, "0.07"},
      {0.001, "0.001"},
      {0.0001, "1e-04"},
      {1e-5, "1e-05"},
      {2.5e-5, "2.5e-05"},
      {-1e-7, "-1e-07"},
      {1.23e-18, "1.23e-18"},
      {5e-324, "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.015, "0.015"},
      {1.005, "1.005"},
      {1.15, "1.15"},
      {12.345, "12.345"},
      {12.3456, "12.3456"},
      {3.14159, "3.14159"},
      {8.675309e-3, "0.008675309"},
      {-0.5, "-0.5"},
      {100.5, "100.5"},
      {4.0, "4.0"},
      {-4.0, "-4.0"},
      // Just past and just short of whole numbers.
      {1.0000000000000002, "1.0000000000000002"},
      {0.9999999999999999, "0.9999999999999999"},
      {2.0000000000000004, "2.0000000000000004"},
      {-2.0000000000000004, "-2.0000000000000004"},
      {999999999999.99, "999999999999.99"},
      {1e13 + 0.01, "10000000000000.01"},
      {123456789012345.67, "123456789012345.67"},
      {1e12, "1000000000000.0"},
      {1e14, "1e+14"},
      {1e15, "1e+15"},
      {1e16, "1e+16"},
      {4503599627370496.5, "4503599627370496.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {1e21, "1e+21"},
      {1e22, "1e+22"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-1.7976931348623157e308, "-1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(TextOf(Variant(c.number)), c.text) << c.number;
}

struct Form {
  std::vector<Variant> header;
  std::vector<std::vector<Variant>> lines;  // each line's values, then its text
};

std::string Written(FormText& text, const Form& form, bool& ok) {
  text.Clear();
  for (const Variant& value : form.header) text.HeaderValue(value);
  for (const std::vector<Variant>& line : form.lines) {
    text.BeginLine();
    for (size_t i = 0; i + 1 < line.size(); ++i) text.LineValue(line[i]);
    text.EndLine(line.back().AsText());
  }
  ok = text.ok();
  return std::string(text.Finish());
}

// A FormText made once serves every document of a run: each form's text is
// what a new one makes of it, whatever the forms before it held, a text
// that is not UTF-8 among them.
TEST(FormText, ReusedWritesEachFormAsANewOne) {
  const Variant bad(std::string("\xff"));
  const std::vector<Form> forms = {
      {{Variant(1.5), Variant("A")}, {{Variant("KIT"), Variant(2.0), Variant("t")}}},
      // Its first line as the last line before: written whole all the same.
      {{Variant(1.5), Variant("A")},
       {{Variant("KIT"), Variant(2.0), Variant("t")}, {Variant("KIT"), Variant(2.0), Variant("t")}}},
      // A line longer, then shorter, than the one before.
      {{},
       {{Variant("KIT"), Variant(2.0), Variant("t")},
        {Variant("KIT"), Variant(2.0), Variant(-0.0), Variant("t")},
        {Variant("KIT"), Variant(3.0), Variant("u")},
        {Variant("KIT"), Variant(3.0), Variant("u")}}},
      {{}, {{Variant("KIT"), bad, Variant("t")}, {Variant("KIT"), bad, Variant("t")}}},
      {{}, {{Variant("KIT"), bad, Variant("t")}}},
      {{}, {{Variant("KIT"), Variant(2.0), Variant("t")}}},
      {{}, {{Variant("KIT"), Variant(2.0), bad}}},
      {{}, {{Variant("KIT"), Variant(2.0), bad}, {Variant("KIT"), Variant(2.0), bad}}},
      {{}, {{Variant("KIT"), Variant(2.0), Variant("t")}, {Variant("KIT"), Variant(0.0), Variant("")}}},
      {{Variant()}, {}},
      {{}, {{Variant("KIT"), Variant(0.0), Variant("")}, {Variant("KIT"), Variant(0.0), Variant("")}}},
  };
  FormText reused;
  for (size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(i);
    FormText fresh;
    bool freshOk = false;
    bool reusedOk = false;
    const std::string expected = Written(fresh, forms[i], freshOk);
    EXPECT_EQ(Written(reused, forms[i], reusedOk), expected);
    EXPECT_EQ(reusedOk, freshOk);
  }
}

}  // namespace
}  // namespace kitspan
