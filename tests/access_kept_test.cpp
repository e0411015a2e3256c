// What a file carries beyond its bytes survives the program's replacing it: the archive a rewrite
// puts a new file in the place of keeps its mode, its access control list and its extended
// attributes, and a file an extraction writes over keeps its mode and list. Run through the command
// line, with the acl and attr tools to set and read them; skipped where the file system takes
// neither.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// What a shell command prints, and whether it succeeded.
bool Shell(const std::string& command, std::string* out = nullptr) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return false;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int status = ::pclose(pipe);
  if (out != nullptr) *out = text;
  return status == 0;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string Acl(const std::string& path) {
  std::string out;
  Shell("getfacl -c -p " + Quoted(path), &out);
  return out;
}

std::string Attribute(const std::string& path, const std::string& name) {
  std::string out;
  Shell("getfattr --only-values -n " + name + " " + Quoted(path), &out);
  return out;
}

class AccessKept : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string probe = dir_ / "probe";
    WriteFile(probe, "");
    if (!Shell("setfacl -m u:nobody:--- " + Quoted(probe)) ||
        !Shell("setfattr -n user.probe -v 1 " + Quoted(probe))) {
      GTEST_SKIP() << "setfacl and setfattr (the acl and attr packages) and a file system that keeps both are needed";
    }
    fs::remove(probe);
  }
  TempDir dir_;
};

// A team's archive, readable and writable by its group, but not by one named member of it, and
// labelled: every rewrite that puts a new file in its place keeps all of that.
TEST_F(AccessKept, TheArchiveKeepsItsModeListAndAttributesAcrossRewrites) {
  const std::string archive = dir_ / "team.gob";
  WriteFile(archive, PackArchive({{"a.txt", "alpha"}, {"b.txt", "beta"}}));
  ::chmod(archive.c_str(), 0660);
  ASSERT_TRUE(Shell("setfacl -m u:nobody:---,g:nogroup:rw- " + Quoted(archive)));
  ASSERT_TRUE(Shell("setfattr -n user.project -v levels " + Quoted(archive)));
  const std::string acl = Acl(archive);
  ASSERT_NE(std::string::npos, acl.find("user:nobody:---")) << acl;
  WriteFile(dir_ / "c.txt", "gamma");
  const std::vector<std::vector<std::string>> commands = {{"add", "team.gob", "c.txt"},
                                                          {"delete", "team.gob", "a.txt"},
                                                          {"rename", "team.gob", "b.txt", "d.txt"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    ScriptRun run = RunCliIn(dir_.path(), command);
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ(acl, Acl(archive));
    EXPECT_EQ("levels", Attribute(archive, "user.project"));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write,
              fs::status(archive).permissions());
  }
  ScriptRun list = RunCliIn(dir_.path(), {"list", "team.gob"});
  EXPECT_EQ("d.txt\nc.txt\n", list.out) << list.err;
}

// A file of the user's own that an extraction replaces was private, with one reader named: the
// extracted file is as private, with the same reader.
TEST_F(AccessKept, AFileAnExtractionReplacesKeepsItsModeAndList) {
  WriteFile(dir_ / "a.txt", "new bytes");
  ASSERT_EQ(0, RunCliIn(dir_.path(), {"create", "g.gob", "a.txt"}).status);
  const std::string target = dir_ / "a.txt";
  WriteFile(target, "old");
  ::chmod(target.c_str(), 0600);
  ASSERT_TRUE(Shell("setfacl -m u:nobody:r-- " + Quoted(target)));
  const std::string acl = Acl(target);
  ScriptRun run = RunCliIn(dir_.path(), {"extract", "g.gob", "a.txt"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("new bytes", ReadFile(target));
  EXPECT_EQ(acl, Acl(target));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, fs::status(target).permissions());
}

}  // namespace
