// Loading an archive into the program, through the stand-in's windows, against small archives
// built here: the Catalogue (and every way a load can fail), the lists it fills, finding entries
// and describing directories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "files/file.h"
#include "platform/frontend.h"
#include "platform/window.h"
#include "program/shell.h"
#include "resources/resources.h"
#include "tests/support/fixtures.h"

using namespace testing_support;

namespace {

// Records the message boxes; the main window here has no modal loop, so no input is ever asked.
class RecordingFrontEnd : public platform::FrontEnd {
 public:
  platform::Input NextInput(HWND) override { throw platform::UserGone{}; }
  int ShowMessageBox(HWND, const std::string& text, const std::string& caption, UINT type) override {
    boxes.push_back(caption + "|" + text);
    types.push_back(type);
    return IDOK;
  }
  bool ShowFileDialog(platform::FileDialogRequest&) override { return false; }
  std::vector<std::string> boxes;
  std::vector<UINT> types;
};

// Returning 0 leaves each message to the dialog's default handling, so nothing of the main
// window's own procedure runs here: the lists change through the functions the tests call and the
// messages they send.
INT_PTR QuietProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Reads the rows from the list box's model in display order, so the expectations check sorting as
// well as content. The id must be that of a list box, as neither pointer is checked.
std::vector<std::string> Items(HWND window, int id) {
  std::vector<std::string> out;
  const platform::ListBoxModel& list = *GetDlgItem(window, id)->list;
  for (int i = 0; i < list.Count(); ++i) out.push_back(*list.Text(i));
  return out;
}

int Selection(HWND window, int id) { return static_cast<int>(SendDlgItemMessageA(window, id, LB_GETCURSEL, 0, 0)); }

std::string SelectedText(HWND window, int id) {
  LRESULT at = SendDlgItemMessageA(window, id, LB_GETCURSEL, 0, 0);
  if (at == LB_ERR) return "(none)";
  return *GetDlgItem(window, id)->list->Text(static_cast<int>(at));
}

using Strings = std::vector<std::string>;

class CatalogueTest : public ::testing::Test {
 protected:
  // The front end goes in before the window is created, so that whatever the creation asks of it
  // reaches the recorder. TearDown undoes the two in reverse order.
  void SetUp() override {
    platform::SetFrontEnd(&frontEnd);
    window = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, QuietProc, 0);
    ASSERT_NE(nullptr, window);
  }
  void TearDown() override {
    DestroyWindow(window);
    platform::SetFrontEnd(nullptr);
  }
  // Writes bytes to a file of the test's folder and loads it.
  int Load(const std::string& bytes, const std::string& name = "t.gob") {
    WriteFile(dir / name, bytes);
    // A test may load many times and see just the boxes of its latest load. The types are not
    // cleared and grow over the loads of one test.
    frontEnd.boxes.clear();
    return LoadArchive(window, dir / name);
  }
  int LoadEntries(const std::vector<TestEntry>& entries) { return Load(PackArchive(entries)); }
  // Builds the 16 bytes before the index: the magic, the numbers 20 and 12, and the count. The
  // length 4 is given explicitly because one magic tested ends in a zero byte, at which a plain C
  // string would stop.
  std::string Header(std::int32_t count, const char* magic = "GOB ") {
    return std::string(magic, 4) + Le32(20) + Le32(12) + Le32(count);
  }

  TempDir dir;
  RecordingFrontEnd frontEnd;
  HWND window = nullptr;
};

TEST_F(CatalogueTest, EmptyArchiveLoadsWithRootSelected) {
  ASSERT_EQ(1, Load(Header(0)));
  EXPECT_EQ(Strings{}, frontEnd.boxes);
  EXPECT_EQ(0, EntryCount);
  EXPECT_EQ(Strings{"<root>"}, Items(window, IDC_DIRECTORIES));
  EXPECT_EQ(0, Selection(window, IDC_DIRECTORIES));
  EXPECT_EQ(Strings{}, Items(window, IDC_FILES));
}

TEST_F(CatalogueTest, EveryMessageIsAnErrorBoxWithOk) {
  EXPECT_EQ(0, Load("GOBX"));
  ASSERT_EQ(1u, frontEnd.types.size());
  EXPECT_EQ(MB_OK | MB_ICONERROR, frontEnd.types[0]);
  EXPECT_EQ(Strings{"Error|Invalid GOB File"}, frontEnd.boxes);
}

// One archive cut at every length: each prefix loads, or fails with the message its length calls
// for, and a failure by "Bad index" has listed the directories of the records that were whole.
TEST_F(CatalogueTest, TruncationSweep) {
  const std::string full = PackArchive({{"a\\x", "12"}, {"b\\y", "345"}, {"z", "6"}});
  const std::size_t indexEnd = 16 + 136 * 3;
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    int result = Load(full.substr(0, cut));
    if (cut < 4) {
      EXPECT_EQ(0, result);
      EXPECT_EQ(Strings{"Error|Invalid GOB File"}, frontEnd.boxes);
    } else if (cut < 12) {
      EXPECT_EQ(0, result);
      EXPECT_EQ(Strings{"Error|Unable to read header from this GOB file"}, frontEnd.boxes);
    } else if (cut < 16) {
      EXPECT_EQ(1, result);
      EXPECT_EQ(Strings{}, frontEnd.boxes);
      EXPECT_EQ(0, EntryCount);
      EXPECT_EQ(Strings{"<root>"}, Items(window, IDC_DIRECTORIES));
      EXPECT_EQ(0, Selection(window, IDC_DIRECTORIES));
    } else if (cut < indexEnd) {
      EXPECT_EQ(0, result);
      EXPECT_EQ(Strings{"Error|Bad index"}, frontEnd.boxes);
      // A cut at 300 leaves (300 - 16) / 136 = 2 whole records, so both a and b are listed; a cut
      // at 152 leaves 1, so just a. The third record lies in the root and would add no row.
      std::size_t whole = (cut - 16) / 136;
      Strings dirs{"<root>", "a", "b"};
      dirs.resize(1 + std::min<std::size_t>(whole, 2));
      EXPECT_EQ(dirs, Items(window, IDC_DIRECTORIES));
      EXPECT_EQ(LB_ERR, Selection(window, IDC_DIRECTORIES));
      EXPECT_EQ(Strings{}, Items(window, IDC_FILES));
    } else {
      // From 16 + 3 * 136 = 424 on the index is whole, and the load succeeds even when the data
      // are partly or wholly missing: it does not check that an entry's data lie within the file.
      EXPECT_EQ(1, result);
      EXPECT_EQ(Strings{}, frontEnd.boxes);
      EXPECT_EQ(3, EntryCount);
      EXPECT_EQ((Strings{"<root>", "a", "b"}), Items(window, IDC_DIRECTORIES));
      EXPECT_EQ(Strings{"z"}, Items(window, IDC_FILES));
    }
  }
}

TEST_F(CatalogueTest, MagicComparedIgnoringCaseOfLettersOnly) {
  struct Case {
    const char* magic;
    int result;
  };
  // Near misses for a loose comparison. Setting bit 0x20 to fold case would turn the zero byte of
  // the fourth magic into a space, and dropping the top bit would turn 0xC7 into 0x47, the letter
  // G; both must be refused.
  const Case cases[] = {{"GOB ", 1}, {"gob ", 1}, {"gOb ", 1}, {"GOB\0", 0},
                        {"GOBX", 0}, {"GOB_", 0}, {" GOB", 0}, {"\xc7OB ", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.magic);
    EXPECT_EQ(c.result, Load(Header(0, c.magic)));
    EXPECT_EQ(c.result ? Strings{} : Strings{"Error|Invalid GOB File"}, frontEnd.boxes);
  }
}

TEST_F(CatalogueTest, VersionAndIndexOffsetAreIgnored) {
  std::string bytes = PackArchive({{"d\\f", "abc"}});
  // Replaces bytes 4 to 11. The offset 4096 lies far beyond the end of this one-record file, yet
  // the records are still taken from byte 16, right behind the header.
  bytes.replace(4, 8, Le32(1) + Le32(4096));
  ASSERT_EQ(1, Load(bytes));
  EXPECT_EQ((Strings{"<root>", "d"}), Items(window, IDC_DIRECTORIES));
}

TEST_F(CatalogueTest, CountsTheFileCannotHoldAreBadIndexWithoutSizingAnAllocation) {
  const std::string record = Record(152, 1, "d\\f");
  // The file holds one whole record and one byte more, so a count of 2 is already too many, and
  // 2147483647 records of 136 bytes would need about 292 GB. The lowest value is written as a
  // subtraction because 2147483648 does not fit an int.
  for (std::int32_t count : {-1, -2147483647 - 1, 2, 1000000, 2147483647}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(0, Load(Header(count) + record + "x"));
    EXPECT_EQ(Strings{"Error|Bad index"}, frontEnd.boxes);
    Strings dirs{"<root>"};
    if (count > 0) dirs.push_back("d");
    EXPECT_EQ(dirs, Items(window, IDC_DIRECTORIES));
    EXPECT_EQ(LB_ERR, Selection(window, IDC_DIRECTORIES));
    // The lookups work on what was read, and never on records that were not.
    EXPECT_EQ(count > 0 ? 0 : -1, FindEntry("d", "f"));
    // EntryCount must follow the records held, not the count in the header, or a loop that runs up
    // to it would go past them.
    EXPECT_LE(EntryCount, 1);
  }
}

TEST_F(CatalogueTest, FailuresBeforeTheIndexKeepThePreviousArchive) {
  ASSERT_EQ(1, LoadEntries({{"d\\f", "abc"}, {"r", "x"}}));
  // LB_SETCURSEL sends no notification, so the files of d have to be shown by a call of their own.
  // Selecting d and not the root makes a reset of either list visible below.
  SendDlgItemMessageA(window, IDC_DIRECTORIES, LB_SETCURSEL, 1, 0);
  ShowDirectoryFiles(window, "d");
  const std::string missing = dir / "missing.gob";
  struct Case {
    std::string bytes;  // empty: no file at all
    std::string box;
  };
  const Case cases[] = {{"", "Error|Unable to open the file '" + missing + "'"},
                        {"GOB", "Error|Invalid GOB File"},
                        {"GOB \x14", "Error|Unable to read header from this GOB file"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    frontEnd.boxes.clear();
    if (c.bytes.empty()) {
      EXPECT_EQ(0, LoadArchive(window, missing));
    } else {
      WriteFile(dir / "bad.gob", c.bytes);
      EXPECT_EQ(0, LoadArchive(window, dir / "bad.gob"));
    }
    EXPECT_EQ(Strings{c.box}, frontEnd.boxes);
    EXPECT_EQ((Strings{"<root>", "d"}), Items(window, IDC_DIRECTORIES));
    EXPECT_EQ("d", SelectedText(window, IDC_DIRECTORIES));
    EXPECT_EQ(Strings{"f"}, Items(window, IDC_FILES));
    EXPECT_EQ(2, EntryCount);
    EXPECT_EQ(0, FindEntry("d", "f"));
  }
}

// A file that ends within the count holds no entries; a count that cannot be read because the read
// itself failed says nothing of the entries, and is reported like the rest of a header.
TEST_F(CatalogueTest, AFailedReadOfTheCountIsAnUnreadableHeader) {
  ASSERT_EQ(1, LoadEntries({{"d\\f", "abc"}}));
  WriteFile(dir / "t.gob", PackArchive({{"x", "1"}}));
  struct FailThirdRead : files::FileFaults {
    int reads = 0;
    bool ShouldFail(files::FileOp op, const std::string&) override {
      // The && counts reads alone, not other file operations. The third is the one for the count,
      // after the magic and the two numbers behind it.
      return op == files::FileOp::Read && ++reads == 3;
    }
  } faults;
  // The faults go in after the archive is written and come out right after the load, before the
  // local object they point to goes out of scope.
  files::SetFileFaults(&faults);
  frontEnd.boxes.clear();
  EXPECT_EQ(0, LoadArchive(window, dir / "t.gob"));
  files::SetFileFaults(nullptr);
  EXPECT_EQ(Strings{"Error|Unable to read header from this GOB file"}, frontEnd.boxes);
  EXPECT_EQ(0, FindEntry("d", "f"));
}

TEST_F(CatalogueTest, AFolderIsNotAnArchive) {
  EXPECT_EQ(0, LoadArchive(window, dir.path()));
  EXPECT_EQ(Strings{"Error|Unable to open the file '" + dir.path() + "'"}, frontEnd.boxes);
}

TEST_F(CatalogueTest, StoredNamesSplitIntoDirectoryAndFileName) {
  const std::string noZero(128, 'n');
  const std::string nested = "p\\" + std::string(126, 'q');  // 128 bytes, no zero
  // A stored name splits at its last backslash: a\b\c.txt gives directory a\b and file c.txt. When
  // that backslash is also the first character, the directory is empty, which means the root, so
  // \x appears there as x.
  ASSERT_EQ(1, LoadEntries({{"a\\b\\c.txt", "1"},
                            {"\\x", "22"},
                            {"\\q\\r", ""},
                            {"c\\\\d", "4444"},
                            {"e\\", ""},
                            {"plain", "55555"},
                            {"", ""},
                            {noZero, "666666"},
                            {nested, "7"},
                            {"<root>\\hidden", "88"},
                            {"<ROOT>\\also", "99"}}));
  // Directories stored as <root> or <ROOT> get no row, since that label belongs to the real root;
  // their files hidden and also do not appear among the root's files either.
  EXPECT_EQ((Strings{"<root>", "\\q", "a\\b", "c\\", "e", "p"}), Items(window, IDC_DIRECTORIES));
  EXPECT_EQ((Strings{"", noZero, "plain", "x"}), Items(window, IDC_FILES));

  struct Case {
    const char* label;
    Strings files;
  };
  // The empty label and <root> in either case stand for the root. Directory a shows no files, as
  // those of a\b are not counted as its own.
  const Case shown[] = {{"a\\b", {"c.txt"}},
                        {"\\q", {"r"}},
                        {"c\\", {"d"}},
                        {"e", {""}},
                        {"p", {nested.substr(2)}},
                        {"", {"", noZero, "plain", "x"}},
                        {"<ROOT>", {"", noZero, "plain", "x"}},
                        {"a", {}},
                        {"A\\B", {"c.txt"}}};
  for (const Case& c : shown) {
    SCOPED_TRACE(c.label);
    ShowDirectoryFiles(window, c.label);
    EXPECT_EQ(c.files, Items(window, IDC_FILES));
  }

  struct Lookup {
    std::string label, file;
    std::int32_t index;
  };
  // A lookup works as if label and file were joined by a backslash and compared with the stored
  // name, ignoring case; for the root nothing is put in front. So \x is shown as x but found as
  // \x, and a with b\c.txt finds entry 0.
  const Lookup lookups[] = {{"a\\b", "c.txt", 0},
                            {"A\\B", "C.TXT", 0},
                            {"<root>", "x", -1},
                            {"", "\\x", 1},
                            {"\\q", "r", 2},
                            {"c\\", "d", 3},
                            {"e", "", 4},
                            {"<Root>", "plain", 5},
                            {"", "", 6},
                            {"<root>", noZero, 7},
                            {"p", nested.substr(2), 8},
                            {"<root>", "hidden", -1},
                            {"a", "b\\c.txt", 0},
                            {"b", "c.txt", -1}};
  for (const Lookup& l : lookups) {
    SCOPED_TRACE(l.label + " / " + l.file);
    EXPECT_EQ(l.index, FindEntry(l.label, l.file));
  }
}

TEST_F(CatalogueTest, DirectoriesDifferingInCaseAreOneSpeltAsTheFirst) {
  ASSERT_EQ(1, LoadEntries({{"Snd\\x", "1"}, {"SND\\y", "22"}, {"snd\\X", "333"}, {"x", "4"}}));
  EXPECT_EQ((Strings{"<root>", "Snd"}), Items(window, IDC_DIRECTORIES));
  ShowDirectoryFiles(window, "snd");
  EXPECT_EQ((Strings{"x", "X", "y"}), Items(window, IDC_FILES));
  // Equal names: the lower index wins.
  EXPECT_EQ(0, FindEntry("sNd", "x"));
  EXPECT_EQ(0, FindEntry("SND", "X"));
  EXPECT_EQ("3 files, 6 bytes", DescribeDirectory("Snd"));
}

TEST_F(CatalogueTest, DescribeDirectory) {
  ASSERT_EQ(1, LoadEntries({{"one\\empty", ""}, {"two\\a", Pattern(10)}, {"two\\b", Pattern(20)}}));
  struct Case {
    const char* label;
    const char* text;
  };
  const Case cases[] = {{"one", "1 file, 0 bytes"},
                        {"TWO", "2 files, 30 bytes"},
                        {"", "0 files, 0 bytes"},
                        {"<root>", "0 files, 0 bytes"},
                        {"none", "0 files, 0 bytes"}};
  for (const Case& c : cases) EXPECT_EQ(c.text, DescribeDirectory(c.label)) << c.label;
}

// Lengths are read as signed 32-bit, but the sum of a directory is shown as it truly is.
TEST_F(CatalogueTest, DirectoryTotalsBeyondTwoGigabytes) {
  // 2 * 2147483647 + 2 = 4294967296, which is 2 to the power 32, so a sum kept in 32 bits would
  // come out as 0.
  std::string bytes = Header(3) + Record(424, 2147483647, "big\\a") + Record(424, 2147483647, "big\\b") +
                      Record(424, 2, "big\\c");
  ASSERT_EQ(1, Load(bytes));
  EXPECT_EQ("3 files, 4294967296 bytes", DescribeDirectory("big"));

  ArchiveOpen = 1;
  SelectDirectory(window, "big");
  SendDlgItemMessageA(window, IDC_FILES, LB_SETSEL, 1, -1);
  UpdateStatusLine(window);
  char status[256];
  GetDlgItemTextA(window, IDC_STATUS, status, sizeof status);
  EXPECT_STREQ("3 files, 4294967296 bytes", status);
  // Takes the 2-byte file c out of the selection: 4294967296 - 2 = 4294967294, which a signed
  // 32-bit sum would show as -2.
  SendDlgItemMessageA(window, IDC_FILES, LB_SETSEL, 0, 2);
  UpdateStatusLine(window);
  GetDlgItemTextA(window, IDC_STATUS, status, sizeof status);
  EXPECT_STREQ("2 files, 4294967294 bytes", status);
  ArchiveOpen = 0;
}

TEST_F(CatalogueTest, AReloadReplacesEverything) {
  ASSERT_EQ(1, LoadEntries({{"old\\a", "1"}, {"gone", "2"}}));
  ASSERT_EQ(1, LoadEntries({{"new\\b", "3"}}));
  EXPECT_EQ(1, EntryCount);
  EXPECT_EQ((Strings{"<root>", "new"}), Items(window, IDC_DIRECTORIES));
  EXPECT_EQ(-1, FindEntry("old", "a"));
  EXPECT_EQ(-1, FindEntry("", "gone"));
  EXPECT_EQ(0, FindEntry("new", "b"));
  EXPECT_EQ("0 files, 0 bytes", DescribeDirectory("old"));
}

}  // namespace

namespace {

TEST_F(CatalogueTest, TitleIsCutAt255Characters) {
  SetArchiveTitle(window, "demo.gob");
  char title[512];
  GetWindowTextA(window, title, sizeof title);
  EXPECT_STREQ("Parcelscope - demo.gob", title);
  SetArchiveTitle(window, std::string(300, 't'));
  GetWindowTextA(window, title, sizeof title);
  // The prefix is 14 characters long, so a limit of 255 leaves room for 241 of the 300. The buffer
  // of 512 makes sure that the cut is not the work of GetWindowTextA.
  EXPECT_EQ("Parcelscope - " + std::string(241, 't'), title);
  EXPECT_EQ("x.gob", FileTitleOf("/a/b/x.gob"));
  EXPECT_EQ("x.gob", FileTitleOf("x.gob"));
}

}  // namespace
