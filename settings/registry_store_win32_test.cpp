// How the registry store sits in the Windows registry.
#include "settings/registry_store_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>

#include "lib/utf16.h"

namespace kitspan {
namespace {

// Two random numbers in the name make it very unlikely that two fixtures, or two test runs at
// once, share a key.
std::wstring ScratchRoot() {
  std::random_device random;
  return L"Software\\Kitspan-Test-" + std::to_wstring(random()) + std::to_wstring(random());
}

// A scratch key below HKEY_CURRENT_USER holding the store, deleted afterwards.
class Win32RegistryStoreTest : public testing::Test {
 protected:
  ~Win32RegistryStoreTest() override {
    // The results are ignored, so a test that never created the key still tears down without a
    // failure.
    RegDeleteTreeW(HKEY_CURRENT_USER, root_.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, root_.c_str());
  }

  // Writes a value directly, as another program would.
  void WriteRaw(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    // Creates the key along with its missing parents, or opens the one already there, so a test
    // can write several values in turn. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (root_ + L"\\App\\Section").c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // EXPECT rather than ASSERT, so that a failed write still reaches RegCloseKey.
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Must stay declared before store_, whose initializer reads it: members are initialized in the
  // order of their declaration.
  const std::wstring root_ = ScratchRoot();
  Win32RegistryStore store_{Utf8FromWide(root_)};
};

TEST_F(Win32RegistryStoreTest, ValuesAreStringsInTheSectionsKey) {
  // Saved as UTF-8: the bytes C3 A9 must come back below as the one UTF-16 unit 00E9.
  ASSERT_TRUE(store_.SaveRegistryValue("App", "Section", "DataPath", "caf\xC3\xA9").ok());
  ASSERT_TRUE(store_.SaveRegistryValue("App", "Section", "(default)", "default").ok());

  const std::wstring section = root_ + L"\\App\\Section";
  wchar_t data[64] = {};
  DWORD type = 0;
  // RegGetValueW takes the buffer's size in bytes here and overwrites it with the size of the
  // data, hence the reset before the second read.
  DWORD bytes = sizeof(data);
  // RRF_RT_ANY lets a value of any type through, so the check of the type below sees what was
  // really stored.
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, section.c_str(), L"DataPath", RRF_RT_ANY, &type, data,
                         &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::wstring(data), L"caf\u00E9");

  bytes = sizeof(data);
  // A null value name reads the key's default value, which is where "(default)" has to end up.
  ASSERT_EQ(
      RegGetValueW(HKEY_CURRENT_USER, section.c_str(), nullptr, RRF_RT_ANY, &type, data, &bytes),
      ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(data), L"default");
}

TEST_F(Win32RegistryStoreTest, ValuesOfOtherTypesAreNotStrings) {
  const DWORD number = 1;
  WriteRaw(L"Number", REG_DWORD, &number, sizeof(number));
  // Two bytes would also fit one UTF-16 unit, so only the type tells this value from a string.
  WriteRaw(L"Bytes", REG_BINARY, "ab", 2);
  for (const char* key : {"Number", "Bytes"}) {
    Result<std::string> read = store_.GetRegistryValue("App", "Section", key);
    ASSERT_FALSE(read.ok()) << key;
    EXPECT_EQ(read.message(), "Registry data not a string");
  }
}

TEST_F(Win32RegistryStoreTest, StringsWrittenByOthersReadAsTheirText) {
  // Without a terminator, and as a text to expand (kept unexpanded).
  WriteRaw(L"Bare", REG_SZ, L"abc", 3 * sizeof(wchar_t));
  // Seven units are the six characters and the terminator; the 3 passed for "abc" leaves its
  // terminator out.
  WriteRaw(L"Expand", REG_EXPAND_SZ, L"%TEMP%", 7 * sizeof(wchar_t));
  EXPECT_EQ(*store_.GetRegistryValue("App", "Section", "Bare"), "abc");
  EXPECT_EQ(*store_.GetRegistryValue("App", "Section", "Expand"), "%TEMP%");
}

}  // namespace
}  // namespace kitspan
