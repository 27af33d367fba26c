// The behaviour of the Windows file system that POSIX systems have no
// counterpart for: the read-only attribute as the one permission, devices
// named like files, files another program holds open, names outside
// ISO 8859-1, the error texts. The rest is in file_system_test.cpp, which
// both systems run.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/test_run.h"
#include "platform/failure.h"
#include "platform/file_system.h"
#include "platform/file_system_test_helpers.h"
#include "platform/latin1.h"

namespace orvex::platform {
namespace {

using orvex::testing::TempDir;
namespace fs = std::filesystem;

using test_helpers::entries;
using test_helpers::write_through;

bool read_only(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(path.wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void make_read_only(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(path.wstring().c_str());
  ASSERT_TRUE(SetFileAttributesW(path.wstring().c_str(), attributes | FILE_ATTRIBUTE_READONLY));
}

std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const SystemError& error) {
    return error.what();
  }
  return "no failure";
}

// The read-only attribute is what the permission bits are on POSIX systems:
// add_owner_write clears it; a read-only file is replaced, and removed, as a
// POSIX system would; the file written is the owner's to write.
TEST(WindowsFileSystem, TheReadOnlyAttributeIsThePermission) {
  TempDir dir;
  dir.write("plain.itm", "p");
  dir.write("kept.itm", "k");
  dir.write("gone.itm", "g");
  fs::create_directory(dir.path() / "folder");
  for (const char* name : {"plain.itm", "kept.itm", "gone.itm", "folder"}) {
    make_read_only(dir.path() / name);
  }
  FileSystem files;
  EXPECT_FALSE(files.can_write("plain.itm"));
  files.add_owner_write("PLAIN.ITM");
  EXPECT_FALSE(read_only(dir.path() / "plain.itm"));
  EXPECT_TRUE(files.can_write("plain.itm"));
  // Directories are left alone (Wine keeps no read-only directories at all).
  const bool folder_read_only = read_only(dir.path() / "folder");
  files.add_owner_write("folder");
  EXPECT_EQ(read_only(dir.path() / "folder"), folder_read_only);
  EXPECT_EQ(failure_of([&] { files.add_owner_write("missing"); }),
            "missing: No such file or directory");

  for (WriteMode mode : {WriteMode::kReplace, WriteMode::kTruncate}) {
    make_read_only(dir.path() / "kept.itm");
    write_through(files, "KEPT.ITM", mode, "new");
    EXPECT_EQ(dir.read("kept.itm"), "new");
    EXPECT_FALSE(read_only(dir.path() / "kept.itm"));
  }
  files.remove_file("gone.itm");
  EXPECT_FALSE(dir.exists("gone.itm"));
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"folder", "kept.itm", "plain.itm"}));
}

// NUL, CON and the like are devices: never read, written straight to, and
// no regular files.
TEST(WindowsFileSystem, DevicesAreWrittenDirectlyAndNeverRead) {
  TempDir dir;
  dir.write("data/real.bif", "BIFF");
  FileSystem files;
  for (WriteMode mode : {WriteMode::kTruncate, WriteMode::kAppend}) {
    write_through(files, "NUL", mode, "nothing");
    write_through(files, "nul", mode, "nothing");
  }
  // What the program produces replaces a file: a device is refused.
  // (Wine reports a device with an extension under the device's own name.)
  for (const char* path : {"NUL", "data/con.dlg"}) {
    EXPECT_TRUE(failure_of([&] { files.open_output(path, WriteMode::kReplace); })
                    .ends_with(": not a regular file"))
        << path;
  }
  EXPECT_TRUE(files.is_stream("NUL"));
  EXPECT_FALSE(files.is_stream("data/real.bif"));
  EXPECT_EQ(entries(dir.path() / "data"), std::vector<std::string>{"real.bif"});
  for (const char* path : {"NUL", "nul", "data"}) {
    EXPECT_EQ(failure_of([&] { files.open_input(path); }), std::string(path) + ": not a regular file");
    auto info = files.stat(path);
    ASSERT_TRUE(info) << path;
    EXPECT_FALSE(info->is_regular) << path;
  }
  EXPECT_EQ(files.read_file("DATA/REAL.BIF"), "BIFF");
}

// A file another program holds open without sharing (a running game holds
// its tables so) is reported as such, and a replacement that cannot take its
// place leaves the old file and nothing beside it.
TEST(WindowsFileSystem, AFileInUseIsReportedAndLeftWhole) {
  TempDir dir;
  dir.write("dialog.tlk", "old table");
  HANDLE held = CreateFileW((dir.path() / "dialog.tlk").wstring().c_str(),
                            GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  FileSystem files;
  EXPECT_FALSE(files.can_write("dialog.tlk"));
  EXPECT_EQ(failure_of([&] { files.read_file("DIALOG.TLK"); }),
            "DIALOG.TLK: File in use by another process");
  auto out = files.open_output("dialog.tlk", WriteMode::kReplace, Sync::kYes);
  out->stream() << "new table";
  const std::string failure = failure_of([&] { out->close(); });
  CloseHandle(held);
  EXPECT_NE(failure, "no failure");
  EXPECT_EQ(dir.read("dialog.tlk"), "old table");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"dialog.tlk"});
}

TEST(WindowsFileSystem, TemporaryFilesOfAKilledRunGoWithTheNextWriteOfTheirTarget) {
  TempDir dir;
  // No process has a number this large; this one is alive.
  const std::string dead = "99999999";
  const std::string alive = std::to_string(GetCurrentProcessId());
  dir.write("Data/A.BIF", "old");
  dir.write("Data/A.BIF.orvex-" + dead + "-1.part", "half");
  dir.write("Data/a.bif.orvex-" + dead + "-7.part", "half");
  make_read_only(dir.path() / ("Data/a.bif.orvex-" + dead + "-7.part"));
  dir.write("Data/A.BIF.orvex-" + alive + "-1.part", "this run's own");
  dir.write("Data/B.BIF.orvex-" + dead + "-1.part", "another target");
  dir.write("Data/A.BIF.orvex-x-1.part", "not one of ours");
  FileSystem files;
  write_through(files, "data/a.bif", WriteMode::kReplace, "new");
  EXPECT_EQ(dir.read("Data/A.BIF"), "new");
  EXPECT_EQ(entries(dir.path() / "Data"),
            (std::vector<std::string>{"A.BIF", "A.BIF.orvex-" + alive + "-1.part",
                                      "A.BIF.orvex-x-1.part", "B.BIF.orvex-" + dead + "-1.part"}));
}

// An entry whose name ISO 8859-1 cannot spell is listed under its short
// name, which opens it, when the volume keeps one; otherwise under a name
// with "?", which opens nothing.
TEST(WindowsFileSystem, NamesOutsideIso8859_1) {
  TempDir dir;
  const std::wstring name = L"\u0414\u0438\u0430\u043b\u043e\u0433 long name.tra";
  HANDLE created = CreateFileW((dir.path().wstring() + L"\\" + name).c_str(), GENERIC_WRITE, 0,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(created, "@1 = ~x~", 8, &written, nullptr);
  CloseHandle(created);
  dir.write("caf\xe9.tra", "latin");
  FileSystem files;
  std::vector<std::string> names = files.list_directory(".");
  ASSERT_EQ(names.size(), 4u);
  auto latin = std::find(names.begin(), names.end(), "caf\xe9.tra");
  ASSERT_NE(latin, names.end());
  names.erase(latin);
  EXPECT_EQ(files.read_file("CAF\xc9.TRA"), "latin");
  std::string listed;
  for (const auto& entry : names) {
    if (entry != "." && entry != "..") listed = entry;
  }
  if (listed.find('?') == std::string::npos) {
    EXPECT_EQ(files.read_file(listed), "@1 = ~x~");
  } else {
    EXPECT_EQ(listed, wide_to_latin1(name));
    EXPECT_THROW(files.read_file(listed), SystemError);
  }
}

TEST(WindowsFileSystem, FailuresReadAsOnPosixSystems) {
  TempDir dir;
  dir.write("file", "f");
  fs::create_directory(dir.path() / "full");
  dir.write("full/x", "x");
  FileSystem files;
  EXPECT_EQ(failure_of([&] { files.open_input("none/x.bif"); }),
            "none/x.bif: No such file or directory");
  EXPECT_EQ(failure_of([&] { files.make_directory("full", 0777); }), "full: File exists");
  EXPECT_EQ(failure_of([&] { files.remove_directory("full"); }), "full: Directory not empty");
  EXPECT_EQ(failure_of([&] { files.remove_file("full"); }), "full: Is a directory");
  EXPECT_EQ(failure_of([&] { files.list_directory("file"); }).rfind("file: ", 0), 0u);
  EXPECT_EQ(failure_of([&] { files.open_output("none/x", WriteMode::kReplace); }),
            "none/x: No such file or directory");
}

// Deep mod folders: paths beyond MAX_PATH (260 characters) work with every
// operation, given relative or absolute, with either slash.
TEST(WindowsFileSystem, PathsLongerThanMaxPathWork) {
  TempDir dir;
  FileSystem files;
  std::string deep = "mods";
  files.make_directory(deep, 0777);
  while (deep.size() < 300) {
    deep += "/a folder of a mod with a long name";
    files.make_directory(deep, 0777);
  }
  const std::string absolute = dir.path().generic_string() + "/" + deep;
  for (const std::string& base : {deep, absolute}) {
    SCOPED_TRACE(base.substr(0, 60));
    std::string backslashed = base;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    write_through(files, base + "/x.itm", WriteMode::kReplace, "item");
    write_through(files, backslashed + "\\x.itm", WriteMode::kAppend, "+");
    write_through(files, base + "/log.txt", WriteMode::kTruncate, "log");
    EXPECT_EQ(files.read_file(backslashed + "\\X.ITM"), "item+");
    auto info = files.stat(base + "/x.itm");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->is_regular);
    EXPECT_EQ(info->size, 5);
    EXPECT_TRUE(files.can_write(base + "/x.itm"));
    files.set_times(base + "/x.itm", 1000000000, 1000000000);
    EXPECT_EQ(files.stat(base + "/x.itm")->modification_time, 1000000000);
    EXPECT_EQ(files.resolve(base + "/X.ITM"), base + "/x.itm");
    files.rename(base + "/x.itm", base + "/y.itm");
    EXPECT_TRUE(files.same_file(base + "/y.itm", backslashed + "\\Y.ITM"));
    auto names = files.list_directory(base);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "log.txt", "y.itm"}));
    files.remove_file(base + "/y.itm");
    files.remove_file(base + "/log.txt");
    files.make_directory(base + "/sub", 0777);
    files.remove_directory(base + "/sub");
    EXPECT_EQ(files.list_directory(base).size(), 2u);
  }
}

TEST(WindowsFileSystem, ResolveKeepsDrivesAndReportsTheSpellingOnDisk) {
  TempDir dir;
  dir.write("Data/Sub/File.BIF", "b");
  FileSystem files;
  const std::string absolute = dir.path().string();  // C:\...
  EXPECT_EQ(files.resolve(absolute + "\\data\\SUB\\file.bif"),
            dir.path().generic_string() + "/Data/Sub/File.BIF");
  EXPECT_EQ(files.resolve("data\\sub\\new\\x.bif"), "Data/Sub/new/x.bif");
  EXPECT_EQ(files.resolve("Q:"), "Q:");
  EXPECT_EQ(files.resolve("data/*.bif"), "Data/*.bif");
}

}  // namespace
}  // namespace orvex::platform
