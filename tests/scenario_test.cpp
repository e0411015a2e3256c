// Scenarios: what a person does, as a script, and the transcript it must give, run through the
// same runner as parcelscope-script. Each file under scenarios/ holds a table of them; the format
// is described in scenarios/README.md.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

struct Scenario {
  std::string file;
  std::string name;
  std::vector<std::string> lines;  // everything after the === line
  int firstLine = 0;
};

std::vector<Scenario> LoadScenarios() {
  std::vector<Scenario> out;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(PARCELSCOPE_SCENARIO_DIR)) {
    if (e.path().extension() == ".scn") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    std::ifstream in(p);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (line.rfind("=== ", 0) == 0) {
        out.push_back({p.stem().string(), line.substr(4), {}, number});
      } else if (!out.empty() && out.back().file == p.stem().string()) {
        out.back().lines.push_back(line);
      }
    }
  }
  return out;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::string w;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            w += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        w += text[i++];
      }
    } else {
      while (i < text.size() && text[i] != ' ') w += text[i++];
    }
    words.push_back(w);
  }
  return words;
}

// A data word: "text" or text, size:N[:SEED], hex:HEX, or empty.
std::string Data(const std::string& word) {
  if (word == "empty") return "";
  if (word.rfind("size:", 0) == 0) {
    std::string rest = word.substr(5);
    std::size_t colon = rest.find(':');
    unsigned seed = colon == std::string::npos ? 1 : static_cast<unsigned>(std::stoul(rest.substr(colon + 1)));
    return Pattern(std::stoul(rest.substr(0, colon)), seed);
  }
  if (word.rfind("hex:", 0) == 0) {
    std::string out;
    for (std::size_t i = 4; i + 1 < word.size(); i += 2) {
      out += static_cast<char>(std::stoi(word.substr(i, 2), nullptr, 16));
    }
    return out;
  }
  return word;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// $MANY(PATTERN,COUNT) in a script line stands for COUNT words, PATTERN with its # replaced by 00000,
// 00001 and on: a choice of more files than anyone would write out.
std::string ExpandMany(std::string line) {
  for (std::size_t at; (at = line.find("$MANY(")) != std::string::npos;) {
    std::size_t comma = line.find(',', at);
    std::size_t close = line.find(')', comma);
    const std::string pattern = line.substr(at + 6, comma - at - 6);
    const int count = std::stoi(line.substr(comma + 1, close - comma - 1));
    std::string words;
    char number[16];
    for (int i = 0; i < count; ++i) {
      std::snprintf(number, sizeof number, "%05d", i);
      if (i > 0) words += ' ';
      words += Replace(pattern, "#", number);
    }
    line.replace(at, close + 1 - at, words);
  }
  return line;
}

// What another program does to the disk between two lines of the script (the "! " lines): the
// archive the program has loaded is rewritten, replaced, touched or locked behind its back.
class OtherWriter {
 public:
  OtherWriter(const TempDir& dir, std::map<std::string, std::string>& fixtures)
      : dir_(dir), fixtures_(fixtures) {}
  ~OtherWriter() {
    for (const auto& [name, fd] : locks_) ::close(fd);
  }
  OtherWriter(const OtherWriter&) = delete;
  OtherWriter& operator=(const OtherWriter&) = delete;

  // One directive, its words after the "!".
  void Apply(const std::vector<std::string>& w, int line) {
    if (w.empty()) {
      ADD_FAILURE() << "scenario line " << line << ": empty directive";
      return;
    }
    if (w[0] == "entry" && !pending_.empty()) {
      if (w.size() != 3) ADD_FAILURE() << "scenario line " << line << ": entry needs a name and data";
      if (w.size() == 3) entries_.push_back({w[1], Data(w[2])});
      return;
    }
    Finish();
    if (w.size() != 2) {
      ADD_FAILURE() << "scenario line " << line << ": unknown directive or wrong number of words";
      return;
    }
    const std::string& name = w[1];
    if (w[0] == "archive" || w[0] == "replace") {
      pending_ = name;
      inPlace_ = w[0] == "archive";
    } else if (w[0] == "touch") {
      Touch(name);
    } else if (w[0] == "lock") {
      Lock(name, line);
    } else if (w[0] == "unlock") {
      auto it = locks_.find(name);
      if (it == locks_.end()) {
        ADD_FAILURE() << "scenario line " << line << ": " << name << " is not locked";
        return;
      }
      ::close(it->second);
      locks_.erase(it);
    } else {
      ADD_FAILURE() << "scenario line " << line << ": unknown directive " << w[0];
    }
  }

  // Writes the archive whose entries were being listed, if any.
  void Finish() {
    if (pending_.empty()) return;
    std::string bytes = PackArchive(entries_);
    if (inPlace_) {
      RewriteInPlace(dir_ / pending_, bytes);
    } else {
      ReplaceByRename(dir_ / pending_, bytes);
    }
    fixtures_[pending_] = bytes;
    pending_.clear();
    entries_.clear();
  }

 private:
  static timespec Later(timespec t, long nanoseconds) {
    t.tv_nsec += nanoseconds;
    t.tv_sec += t.tv_nsec / 1000000000;
    t.tv_nsec %= 1000000000;
    return t;
  }

  static bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  }

  static bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The same file (same inode) with new contents. The file clock may tick more coarsely than the
  // time between the program's load and this write, so the time is moved on when the write left
  // it where it was: a writer coming a moment later would leave it different.
  static void RewriteInPlace(const std::string& path, const std::string& bytes) {
    struct stat before {};
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &before) != 0 || !WriteAll(fd, bytes) ||
        ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
      ADD_FAILURE() << "cannot rewrite " << path << ": " << std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return;
    }
    struct stat after {};
    ::fstat(fd, &after);
    if (SameTime(after.st_mtim, before.st_mtim)) {
      timespec times[2] = {{0, UTIME_OMIT}, Later(before.st_mtim, 1000000)};
      ::futimens(fd, times);
    }
    ::close(fd);
  }

  // A new file (a new inode) renamed over the old one, with the old one's permissions and times,
  // as a copy that keeps times would leave it: only the file's identity tells it from the old.
  static void ReplaceByRename(const std::string& path, const std::string& bytes) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
      ADD_FAILURE() << "cannot replace " << path << ": " << std::strerror(errno);
      return;
    }
    fs::path p(path);
    std::string name = ".";
    name += p.filename().string();
    name += ".other-writer";
    std::string temp = (p.parent_path() / name).string();
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    timespec times[2] = {before.st_atim, before.st_mtim};
    if (fd < 0 || !WriteAll(fd, bytes) || ::fchmod(fd, before.st_mode & 07777) != 0 ||
        ::futimens(fd, times) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
      ADD_FAILURE() << "cannot replace " << path << ": " << std::strerror(errno);
    }
  }

  // Only the modification time moves, by a second, so that no clock granularity hides it.
  void Touch(const std::string& name) {
    struct stat before {};
    std::string path = dir_ / name;
    timespec times[2] = {{0, UTIME_OMIT}, {}};
    if (::stat(path.c_str(), &before) == 0) times[1] = Later(before.st_mtim, 1000000000);
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
      ADD_FAILURE() << "cannot touch " << path << ": " << std::strerror(errno);
    }
  }

  void Lock(const std::string& name, int line) {
    std::string path = dir_ / name;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ADD_FAILURE() << "scenario line " << line << ": cannot lock " << path << ": " << std::strerror(errno);
      if (fd >= 0) ::close(fd);
      return;
    }
    if (locks_.count(name)) ::close(locks_[name]);
    locks_[name] = fd;
  }

  const TempDir& dir_;
  std::map<std::string, std::string>& fixtures_;
  std::string pending_;  // the archive whose entries follow
  bool inPlace_ = true;
  std::vector<TestEntry> entries_;
  std::map<std::string, int> locks_;  // held until unlocked or the scenario ends
};

struct ScriptLine {
  int number;  // in the scenario file
  std::string text;
};

// Feeds the script to the program a line at a time; before a run of "! " lines it waits until the
// program has taken every earlier line and waits for the next, then lets the other writer act.
ScriptRun FeedScript(const std::string& dir, const std::vector<ScriptLine>& script,
                     const std::map<std::string, std::string>& env, OtherWriter& other) {
  ScriptProcess program(ScriptProcess::Runner::Fork, dir, env);
  bool waited = false;
  for (const ScriptLine& line : script) {
    if (line.text.rfind("! ", 0) != 0) {
      other.Finish();
      program.Send(line.text);
      waited = false;
      continue;
    }
    if (!waited) {
      std::string why = program.WaitUntilWaiting();
      if (!why.empty()) {
        ADD_FAILURE() << "scenario line " << line.number << ": before " << line.text << ": " << why;
        program.Kill();
        return program.Finish();
      }
      waited = true;
    }
    other.Apply(Words(line.text.substr(2)), line.number);
  }
  other.Finish();
  return program.Finish();
}

// Shown by gtest in test names and failures.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.file << ".scn: " << s.name; }

class ScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(ScenarioTest, Transcript) {
  const Scenario& s = GetParam();
  TempDir dir;
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> fixtures;  // path -> bytes as made
  std::vector<ScriptLine> script;
  std::string expected, expectedErr;
  int expectedStatus = 0;
  enum { Setup, Script, Expect, After } section = Setup;
  std::string archive;                 // archive being described
  std::vector<TestEntry> entries;
  std::vector<std::string> afterChecks;
  auto flushArchive = [&]() {
    if (archive.empty()) return;
    std::string bytes = PackArchive(entries);
    WriteFile(dir / archive, bytes);
    fixtures[archive] = bytes;
    archive.clear();
    entries.clear();
  };

  for (std::size_t at = 0; at < s.lines.size(); ++at) {
    const std::string& raw = s.lines[at];
    std::string line = Replace(raw, "$DIR", dir.path());
    if (section == Script) line = ExpandMany(line);
    if (section == Script) {
      if (line == "expect") {
        section = Expect;
      } else {
        script.push_back({s.firstLine + 1 + static_cast<int>(at), line});
      }
      continue;
    }
    if (section == Expect) {
      if (line == "after") {
        section = After;
      } else if (line.rfind("exit ", 0) == 0) {
        expectedStatus = std::stoi(line.substr(5));
      } else if (line.rfind("error ", 0) == 0) {
        expectedErr += Words(line)[1] + "\n";
      } else if (!line.empty() && line[0] != '#') {
        expected += raw + "\n";
      }
      continue;
    }
    if (section == After) {
      if (!line.empty() && line[0] != '#') afterChecks.push_back(line);
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> w = Words(line);
    if (w[0] == "script") {
      flushArchive();
      section = Script;
    } else if (w[0] == "archive") {
      flushArchive();
      archive = w.at(1);
    } else if (w[0] == "entry") {
      entries.push_back({w.at(1), Data(w.at(2))});
    } else if (w[0] == "raw" || w[0] == "file") {
      flushArchive();
      WriteFile(dir / w.at(1), Data(w.at(2)));
      fixtures[w.at(1)] = Data(w.at(2));
    } else if (w[0] == "link") {
      flushArchive();
      fs::create_hard_link(dir / w.at(2), dir / w.at(1));
      fixtures[w[1]] = ReadFile(dir / w[2]);
    } else if (w[0] == "dir") {
      fs::create_directories(dir / w.at(1));
    } else if (w[0] == "env") {
      env[w.at(1)] = w.size() > 2 ? w[2] : "";
    } else if (w[0] == "chmod") {
      fs::permissions(dir / w.at(2), static_cast<fs::perms>(std::stoi(w.at(1), nullptr, 8)));
    } else {
      FAIL() << "unknown setup line: " << line;
    }
  }

  OtherWriter other(dir, fixtures);
  ScriptRun run = FeedScript(dir.path(), script, env, other);
  std::string out = Replace(run.out, dir.path(), "$DIR");
  std::string err = Replace(run.err, dir.path(), "$DIR");
  EXPECT_EQ(expected, out) << s.file << ".scn line " << s.firstLine;
  EXPECT_EQ(expectedStatus, run.status) << err;
  EXPECT_EQ(expectedErr, err);

  // Checks of what is on disk afterwards.
  std::string checkedArchive;
  std::vector<TestEntry> wanted;
  auto finishArchive = [&]() {
    if (checkedArchive.empty()) return;
    std::string bytes = ReadFile(dir / checkedArchive);
    EXPECT_EQ("", PackingProblem(bytes)) << checkedArchive;
    std::vector<ParsedEntry> got = ParseArchive(bytes);
    ASSERT_EQ(wanted.size(), got.size()) << checkedArchive;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      EXPECT_EQ(wanted[i].name, got[i].name) << checkedArchive << " record " << i;
      EXPECT_EQ(wanted[i].data, got[i].data) << checkedArchive << " record " << i;
    }
    checkedArchive.clear();
    wanted.clear();
  };
  for (const std::string& check : afterChecks) {
    std::vector<std::string> w = Words(check);
    if (w[0] == "entry") {
      wanted.push_back({w.at(1), Data(w.at(2))});
      continue;
    }
    finishArchive();
    if (w[0] == "archive") {
      checkedArchive = w.at(1);
    } else if (w[0] == "same") {
      EXPECT_EQ(fixtures.at(w.at(1)), ReadFile(dir / w[1])) << w[1] << " changed";
    } else if (w[0] == "file") {
      ASSERT_TRUE(FileExists(dir / w.at(1))) << w[1];
      EXPECT_EQ(Data(w.at(2)), ReadFile(dir / w[1])) << w[1];
    } else if (w[0] == "nofile") {
      EXPECT_FALSE(FileExists(dir / w.at(1))) << w[1];
    } else if (w[0] == "emptydir") {
      EXPECT_TRUE(fs::is_empty(dir / w.at(1))) << w[1] << " is not empty";
    } else {
      ADD_FAILURE() << "unknown check: " << check;
    }
  }
  finishArchive();
}

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) {
  std::string name = info.param.file + "_" + info.param.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest, ::testing::ValuesIn(LoadScenarios()), ScenarioName);

}  // namespace
