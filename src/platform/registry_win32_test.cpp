// The registry lookup on Windows: the default value of a key, read in the
// view of 32-bit programs first, as ISO 8859-1 text.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/latin1.h"
#include "platform/registry.h"

namespace orvex::platform {
namespace {

// Every key the test makes lies below this one, so deleting one tree per view removes them all.
// Its last part is spelled out again in remove_test_keys and in the test's base path; the three
// must agree.
constexpr const wchar_t* kTestKey = L"Software\\Orvex registry test";

// Sets the default value of HKLM\<kTestKey>\<subkey> in one registry view;
// false when this user may not write there.
bool set_default(const std::wstring& subkey, REGSAM view, DWORD type, const std::wstring& value) {
  HKEY key;
  const std::wstring name = std::wstring(kTestKey) + L"\\" + subkey;
  // Creating a key that exists opens it, and missing parents are made on the way, so the calls
  // need no order.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The size is in bytes and counts the terminator: an empty text is stored as 2 bytes, not as
  // none.
  bool ok = RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
            ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

void remove_test_keys() {
  // The two views keep separate trees below HKLM\Software, so each is opened and emptied by
  // itself. A tree that is not there is no error.
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    HKEY software;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, DELETE | KEY_ENUMERATE_SUB_KEYS |
                                                            KEY_QUERY_VALUE | view,
                      &software) == ERROR_SUCCESS) {
      RegDeleteTreeW(software, L"Orvex registry test");
      RegCloseKey(software);
    }
  }
}

TEST(WindowsRegistry, DefaultValuesOfBothViewsAsIso8859_1) {
  // Keys left by an interrupted run could answer in place of the ones made below.
  remove_test_keys();
  if (!set_default(L"BGMain.Exe", KEY_WOW64_32KEY, REG_SZ, L"C:\\Jeux\\Baldur\u00e9\\BGMain.exe") ||
      !set_default(L"IDMain.Exe", KEY_WOW64_64KEY, REG_SZ, L"D:\\IWD\\IDMain.exe") ||
      !set_default(L"Torment.Exe", KEY_WOW64_32KEY, REG_DWORD, L"") ||
      !set_default(L"Empty.Exe", KEY_WOW64_32KEY, REG_SZ, L"")) {
    // Some keys may have been made before one failed, and GTEST_SKIP leaves the function at once.
    remove_test_keys();
    GTEST_SKIP() << "this user may not write HKEY_LOCAL_MACHINE";
  }
  const std::string base = "Software\\Orvex registry test\\";
  EXPECT_EQ(registry_default_value(base + "BGMain.Exe"), "C:\\Jeux\\Baldur\xe9\\BGMain.exe");
  EXPECT_EQ(registry_default_value(base + "bgmain.exe"), "C:\\Jeux\\Baldur\xe9\\BGMain.exe");
  // This key exists only in the 64-bit view, so the lookup finds it on its second try.
  EXPECT_EQ(registry_default_value(base + "IDMain.Exe"), "D:\\IWD\\IDMain.exe");
  EXPECT_EQ(registry_default_value(base + "Torment.Exe"), ".");  // no text
  // An empty text is a value and comes back empty, unlike the "." of a missing key.
  EXPECT_EQ(registry_default_value(base + "Empty.Exe"), "");
  EXPECT_EQ(registry_default_value(base + "BG2Main.Exe"), ".");
  remove_test_keys();
}

}  // namespace
}  // namespace orvex::platform
