// The Windows file layer on Windows files: what differs from Linux is what is tested here. Locks
// there bind every reader and writer of the bytes they cover, a file that is open cannot be
// replaced unless it was opened to allow that, and paths have drives and backslashes.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "files/file.h"
#include "files/file_services.h"
#include "files/replace.h"
#include "tests/support/fixtures.h"
#include "tests/windows/tmp_variable.h"

using namespace testing_support;
using namespace std::chrono_literals;

namespace {

std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string Contents(const std::string& path) {
  files::File file(path, files::File::Mode::Read);
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(file.Size(), 0)), '\0');
  if (!bytes.empty()) file.Read(bytes.data(), bytes.size());
  return bytes;
}

// A temporary file holding bytes, as a rewrite leaves its new archive before the replace.
files::File Source(const TempDir& dir, const std::string& bytes, std::string& name) {
  files::File file(Backslashed(dir / "source.tmp"), files::File::Mode::CreateExclusive);
  file.Write(bytes.data(), bytes.size());
  name = file.path();
  return file;
}

int FilesIn(const std::string& folder) {
  int n = 0;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    if (std::string(found.cFileName) != "." && std::string(found.cFileName) != "..") ++n;
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return n;
}

TEST(WindowsFileLayer, ReplaceRenamesOverTheLockedArchive) {
  TempDir dir;
  const std::string archive = Backslashed(dir / "x.gob");
  WriteFile(archive, "old contents");
  files::FileLock lock;
  ASSERT_EQ(files::FileLock::Result::Locked, lock.Acquire(archive, 0ms));

  std::string sourceName;
  files::File source = Source(dir, "new contents, longer", sourceName);
  files::ReplaceWay way{};
  EXPECT_EQ(files::ReplaceResult::Replaced, files::ReplaceContents(source, 20, archive, &lock, &way));
  EXPECT_EQ(files::ReplaceWay::Rename, way);
  EXPECT_EQ("new contents, longer", Contents(archive));

  // The lock went with the new contents: another editor still finds the archive busy.
  EXPECT_TRUE(lock.Held());
  files::FileLock other;
  EXPECT_EQ(files::FileLock::Result::Busy, other.Acquire(archive, 0ms));
  lock.Release();
  EXPECT_EQ(files::FileLock::Result::Locked, other.Acquire(archive, 0ms));
  other.Release();
  source.Close();
  // Only the archive and the source are left: nothing that the replace made beside the archive.
  EXPECT_EQ(2, FilesIn(dir.path()));
}

TEST(WindowsFileLayer, AnArchiveOpenElsewhereIsLeftAsItWas) {
  TempDir dir;
  const std::string archive = Backslashed(dir / "x.gob");
  WriteFile(archive, "old contents");
  // Windows moves no file over one that is open, whatever the opener allowed; the replace then
  // leaves the archive whole, takes away what it made and says the archive is in use.
  files::File reader(archive, files::File::Mode::Read);
  std::string sourceName;
  files::File source = Source(dir, "new contents", sourceName);
  EXPECT_EQ(files::ReplaceResult::Busy, files::ReplaceContents(source, 12, archive, nullptr));
  EXPECT_EQ("old contents", Contents(archive));
  EXPECT_EQ(2, FilesIn(dir.path()));
  reader.Close();
  EXPECT_EQ(files::ReplaceResult::Replaced, files::ReplaceContents(source, 12, archive, nullptr));
  EXPECT_EQ("new contents", Contents(archive));
}

// The read-only attribute is the user's word that the archive stays as it is: nothing is written
// over it, and nothing is left beside it.
TEST(WindowsFileLayer, AReadOnlyArchiveIsLeftAsItWas) {
  TempDir dir;
  const std::string archive = Backslashed(dir / "x.gob");
  WriteFile(archive, "old contents");
  ASSERT_TRUE(SetFileAttributesA(archive.c_str(), FILE_ATTRIBUTE_READONLY));
  std::string sourceName;
  files::File source = Source(dir, "new contents", sourceName);
  EXPECT_EQ(files::ReplaceResult::Unchanged, files::ReplaceContents(source, 12, archive, nullptr));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_EQ("old contents", Contents(archive));
  EXPECT_EQ(2, FilesIn(dir.path()));
  SetFileAttributesA(archive.c_str(), FILE_ATTRIBUTE_NORMAL);
}

bool Hidden(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// Windows shows a name starting with a dot like any other: the program's working files (the
// temporary file, the new archive beside the old, the old one kept for an undo) are hidden, and the
// archive itself never is, neither after the replace nor once the undo has put the old one back.
TEST(WindowsFileLayer, WorkingFilesAreHiddenAndTheArchiveIsNot) {
  TempDir dir;
  TmpVariable tmp(Backslashed(dir.path()));
  std::string temporaryName;
  files::File temporary = files::CreateTemporaryFile(temporaryName, "x.gob");
  ASSERT_TRUE(temporary.IsOpen());
  EXPECT_TRUE(Hidden(temporaryName)) << temporaryName;
  temporary.Close();
  files::RemoveFile(temporaryName);

  const std::string archive = Backslashed(dir / "x.gob");
  WriteFile(archive, "old contents");
  std::string sourceName;
  files::File source = Source(dir, "new contents", sourceName);
  files::KeptContents kept;
  ASSERT_EQ(files::ReplaceResult::Replaced,
            files::ReplaceContents(source, 12, archive, nullptr, nullptr, nullptr, &kept));
  EXPECT_EQ("new contents", Contents(archive));
  EXPECT_FALSE(Hidden(archive));
  ASSERT_FALSE(kept.path.empty());
  EXPECT_TRUE(Hidden(kept.path)) << kept.path;
  EXPECT_EQ(files::ReplaceResult::Replaced, files::PutBackKept(kept, archive, nullptr, nullptr));
  EXPECT_EQ("old contents", Contents(archive));
  EXPECT_FALSE(Hidden(archive));
}

TEST(WindowsFileLayer, TheLockKeepsOutEditorsButNotReadersAndWriters) {
  TempDir dir;
  const std::string archive = Backslashed(dir / "x.gob");
  WriteFile(archive, "0123456789");
  files::FileLock lock;
  ASSERT_EQ(files::FileLock::Result::Locked, lock.Acquire(archive, 0ms));
  files::FileLock second;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(files::FileLock::Result::Busy, second.Acquire(archive, 100ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);

  // Every byte of the file stays readable and writable through other handles.
  EXPECT_EQ("0123456789", Contents(archive));
  files::File update(archive, files::File::Mode::Update);
  EXPECT_TRUE(update.Seek(8) && update.Write("ab", 2) && update.Close());
  EXPECT_EQ("01234567ab", Contents(archive));

  lock.Release();
  EXPECT_EQ(files::FileLock::Result::Locked, second.Acquire(archive, 0ms));
  files::FileLock missing;
  EXPECT_EQ(files::FileLock::Result::Failed, missing.Acquire(archive + ".none", 0ms));
}

TEST(WindowsFileLayer, AnArchiveWithAnotherHardLinkIsWrittenInPlace) {
  TempDir dir;
  const std::string archive = Backslashed(dir / "x.gob");
  const std::string link = Backslashed(dir / "link.gob");
  WriteFile(archive, "old contents, longer");
  if (!CreateHardLinkA(link.c_str(), archive.c_str(), nullptr)) GTEST_SKIP() << "no hard links here";
  std::string sourceName;
  files::File source = Source(dir, "new", sourceName);
  files::ReplaceWay way{};
  EXPECT_EQ(files::ReplaceResult::Replaced, files::ReplaceContents(source, 3, archive, nullptr, &way));
  EXPECT_EQ(files::ReplaceWay::InPlace, way);
  EXPECT_EQ("new", Contents(archive));
  EXPECT_EQ("new", Contents(link));
}

TEST(WindowsFileLayer, StateTellsAChangedFileFromTheSameOne) {
  TempDir dir;
  const std::string archive = Backslashed(dir / "x.gob");
  WriteFile(archive, "twelve bytes");
  files::File open(archive, files::File::Mode::Read);
  const files::FileState loaded = files::StateOf(open);
  ASSERT_TRUE(loaded.known);
  EXPECT_EQ(12, loaded.size);
  EXPECT_EQ(loaded, files::StateOfPath(archive));
  EXPECT_EQ(loaded, files::StateOfPath(dir / "x.gob")) << "the same file by a path with slashes";
  open.Close();

  // Another file of the same size and time put in its place is another file.
  WriteFile(Backslashed(dir / "y.gob"), "twelve bytes");
  ASSERT_TRUE(MoveFileExA(Backslashed(dir / "y.gob").c_str(), archive.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_NE(loaded, files::StateOfPath(archive));
  EXPECT_FALSE(files::StateOfPath(archive + ".none").known);
}

TEST(WindowsFileLayer, PathsHaveDrivesAndBackslashes) {
  struct Case {
    const char* folder;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {{"C:\\games", "x.gob", "C:\\games\\x.gob"},
                        {"C:\\games\\", "x.gob", "C:\\games\\x.gob"},
                        {"C:/games/", "x.gob", "C:/games/x.gob"},
                        {"C:\\", "x.gob", "C:\\x.gob"},
                        {"", "x.gob", "\\x.gob"}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.joined, files::JoinPath(c.folder, c.name)) << c.folder << " + " << c.name;
  }
  char cwd[MAX_PATH];
  ASSERT_NE(0u, GetCurrentDirectoryA(sizeof cwd, cwd));
  EXPECT_EQ(files::JoinPath(cwd, "x.gob"), files::AbsolutePath("x.gob"));
  EXPECT_EQ("C:\\games\\x.gob", files::AbsolutePath("C:\\games\\x.gob"));
  EXPECT_EQ("", files::AbsolutePath(""));
}

TEST(WindowsFileLayer, TheTemporaryFolderIsTmpThenTheDrivesRootThenTheCurrentFolder) {
  TempDir dir;
  const std::string folder = Backslashed(dir.path());
  struct Case {
    std::string tmp;
    std::string expected;
  };
  const Case cases[] = {{folder, folder}, {"\"" + folder + "\"", folder}, {folder + "\\no such folder", "\\"}};
  for (const Case& c : cases) {
    TmpVariable tmp(c.tmp);
    EXPECT_EQ(c.expected, files::TemporaryDirectory()) << "TMP=" << c.tmp;
  }

  // The file is made there, new, with a name that says what it is for and that Windows allows.
  TmpVariable tmp(folder);
  std::string first, second;
  files::File a = files::CreateTemporaryFile(first, "C:\\games\\x.gob");
  files::File b = files::CreateTemporaryFile(second, "C:\\games\\x.gob");
  ASSERT_TRUE(a.IsOpen() && b.IsOpen());
  EXPECT_NE(first, second);
  EXPECT_EQ(0u, first.rfind(folder + "\\parcelscope-C__games_x.gob-", 0)) << first;
  EXPECT_TRUE(a.Write("x", 1) && a.Seek(0));
  char back = 0;
  EXPECT_EQ(1u, a.Read(&back, 1));
  EXPECT_EQ('x', back);
}

}  // namespace
