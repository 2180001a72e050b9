// The behaviour every registry store shares, run against the platform's own
// store over scratch storage.
#include "settings/registry_store.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/scratch_registry.h"

namespace kitspan {
namespace {

// Get and Save check the status themselves, so a test can compare plain texts. A test that expects
// a failure calls the store directly.
class RegistryStoreTest : public testing::Test {
 protected:
  std::string Get(RegistryStore& store, std::string_view app, std::string_view section,
                  std::string_view key) {
    Result<std::string> value = store.GetRegistryValue(app, section, key);
    EXPECT_TRUE(value.ok()) << value.message();
    // No test expects this text, so after a failed read the comparison fails too, and the missing
    // value is not touched.
    return value.ok() ? *value : "<failed>";
  }
  void Save(RegistryStore& store, std::string_view app, std::string_view section,
            std::string_view key, std::string_view value) {
    const Status saved = store.SaveRegistryValue(app, section, key, value);
    EXPECT_TRUE(saved.ok()) << saved.message();
  }

  // Declared before store_, because store_ is opened from it; members are destroyed in reverse, so
  // the store goes before its storage.
  std::unique_ptr<settings_test::ScratchRegistry> scratch_ = settings_test::MakeScratchRegistry();
  std::unique_ptr<RegistryStore> store_ = scratch_->Open();
};

// The rows with several empty names fix the order of the checks: with all three empty, the
// application name is the one reported. Reading and saving must give the same message.
TEST_F(RegistryStoreTest, EmptyNamesAreRefused) {
  const struct {
    const char* app;
    const char* section;
    const char* key;
    const char* message;
  } kCases[] = {
      {"", "", "", "AppName may not be empty"},
      {"", "Settings", "DataPath", "AppName may not be empty"},
      {"Kitspan", "", "", "Section may not be empty"},
      {"Kitspan", "", "DataPath", "Section may not be empty"},
      {"Kitspan", "Settings", "", "Key may not be empty"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    Result<std::string> read = store_->GetRegistryValue(c.app, c.section, c.key);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message(), c.message);
    const Status saved = store_->SaveRegistryValue(c.app, c.section, c.key, "value");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.message(), c.message);
  }
}

// The first read finds no application or section at all. After one save, each further read differs
// from it in a single name, so neither the key nor the section may be ignored in the lookup.
TEST_F(RegistryStoreTest, WhatWasNeverSavedReadsEmpty) {
  EXPECT_EQ(Get(*store_, "NoSuchApp", "NoSuchSection", "NoSuchKey"), "");
  Save(*store_, "Kitspan", "Settings", "DataPath", "C:\\Data");
  EXPECT_EQ(Get(*store_, "Kitspan", "Settings", "FirstRun"), "");
  EXPECT_EQ(Get(*store_, "Kitspan", "Other", "DataPath"), "");
  EXPECT_EQ(Get(*store_, "Kitspan", "Settings", "(default)"), "");
}

// The values are ones that a line-based file or a terminated string could spoil: line breaks,
// tabs, outer spaces, characters beyond ASCII and a long text. The text starting with %41 must
// come back as written, not decoded, and "(default)" is special as a key but ordinary as a value.
TEST_F(RegistryStoreTest, AnyTextRoundTrips) {
  const std::string kValues[] = {
      "",
      "C:\\ProgramData\\Sage\\Accounts\\2024\\COMPANY.000\\ACCDATA\\",
      "two\nlines\r\nand a CR\r",
      "\ttabs\t",
      "  spaces at the ends  ",
      "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      "%41 = \"quoted\"",
      "(default)",
      std::string(5000, 'x'),
  };
  int i = 0;
  for (const std::string& value : kValues)
    Save(*store_, "Kitspan", "Test", "Key" + std::to_string(i++), value);
  // A store opened afterwards reads what this one saved.
  std::unique_ptr<RegistryStore> later = scratch_->Open();
  // Counting starts again so that each key number meets the value it was saved with.
  i = 0;
  for (const std::string& value : kValues) {
    EXPECT_EQ(Get(*later, "Kitspan", "Test", "Key" + std::to_string(i++)), value);
  }
  // Saved through one store and read through the other, which was already open, so a store that
  // kept old values in memory would fail. Key2 shows that the neighbouring value is untouched.
  Save(*later, "Kitspan", "Test", "Key1", "replaced");
  EXPECT_EQ(Get(*store_, "Kitspan", "Test", "Key1"), "replaced");
  EXPECT_EQ(Get(*store_, "Kitspan", "Test", "Key2"), kValues[2]);
}

// The same key is saved under three addresses, and all saves come before the first read, so a
// later save that overwrote an earlier one would be noticed.
TEST_F(RegistryStoreTest, ApplicationsSectionsAndKeysAreSeparate) {
  Save(*store_, "Kitspan", "Settings", "Key", "program");
  Save(*store_, "Shared", "Settings", "Key", "shared");
  Save(*store_, "Kitspan", "Other", "Key", "other section");
  Save(*store_, "Kitspan", "Settings", "(default)", "default value");
  EXPECT_EQ(Get(*store_, "Kitspan", "Settings", "Key"), "program");
  EXPECT_EQ(Get(*store_, "Shared", "Settings", "Key"), "shared");
  EXPECT_EQ(Get(*store_, "Kitspan", "Other", "Key"), "other section");
  EXPECT_EQ(Get(*store_, "Kitspan", "Settings", "(default)"), "default value");
  // "(default)" addresses the default value and is not another spelling of a key called "default",
  // which was never saved.
  EXPECT_EQ(Get(*store_, "Kitspan", "Settings", "default"), "");
}

TEST_F(RegistryStoreTest, NamesIgnoreCaseAsTheRegistryDoes) {
  Save(*store_, "Kitspan", "Settings", "DataPath", "first");
  EXPECT_EQ(Get(*store_, "KITSPAN", "settings", "DATAPATH"), "first");
  // A save in another case must replace the value, not add a second one; the read below uses the
  // first spelling and has to find "second".
  Save(*store_, "kitspan", "SETTINGS", "datapath", "second");
  EXPECT_EQ(Get(*store_, "Kitspan", "Settings", "DataPath"), "second");
}

TEST_F(RegistryStoreTest, GlobalSwitchesAreOneAndZeroInTheSharedSection) {
  // A switch that was never saved has to succeed with false, not fail.
  Result<bool> unset = ReadGlobalSwitch(*store_, kNoInternetKey);
  ASSERT_TRUE(unset.ok());
  EXPECT_FALSE(*unset);

  ASSERT_TRUE(SaveGlobalSwitch(*store_, kNoInternetKey, true).ok());
  ASSERT_TRUE(SaveGlobalSwitch(*store_, kUseAppObjKey, false).ok());
  // The stored texts are read directly, so a matching mistake in writing and reading switches
  // would not go unnoticed. An unticked switch is stored as "0", not left out.
  EXPECT_EQ(Get(*store_, "Shared", "GlobalSettings", "NoInternet"), "1");
  EXPECT_EQ(Get(*store_, "Shared", "GlobalSettings", "UseAppObj"), "0");
  EXPECT_TRUE(*ReadGlobalSwitch(*store_, kNoInternetKey));

  // Only "1" is ticked.
  for (const char* text : {"Y", "true", "01", " 1", ""}) {
    // Saved as plain text, because SaveGlobalSwitch writes nothing but "1" or "0". The values " 1"
    // and "01" show that the text is neither trimmed nor read as a number.
    Save(*store_, "Shared", "GlobalSettings", "NoUpCheck", text);
    EXPECT_FALSE(*ReadGlobalSwitch(*store_, kNoUpCheckKey)) << text;
  }
}

}  // namespace
}  // namespace kitspan
