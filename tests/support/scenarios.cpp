/*
 * Turns the text tables of scenarios into folders on the disk, script lines and expected results,
 * and afterwards compares the disk with what the table says. A scenario is first read as raw
 * lines, which PrepareScenario sorts into setup, script, expectation and after-checks while it
 * makes the setup files. The bytes of the files it makes go into a map of fixtures, against which
 * CheckAfter later tests whether a file is unchanged. Between script lines an OtherWriter can
 * change the same folder as a second program would, and it updates its map of fixtures with what
 * it wrote. Archives are described over several lines, so they are collected and written only when
 * a later line or a final call ends the description.
 */
#include "tests/support/scenarios.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace testing_support {

std::vector<Scenario> LoadScenarios(const std::string& folder) {
  std::vector<Scenario> out;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().extension() == ".scn") files.push_back(e.path());
  }
  // A directory iterator gives entries in no set order, so sorting keeps the order of the
  // scenarios the same from run to run.
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    std::ifstream in(p);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (line.rfind("=== ", 0) == 0) {
        // The number of the header line is kept because script line numbers are counted from it
        // later.
        out.push_back({p.stem().string(), line.substr(4), {}, number});
      } else if (!out.empty() && out.back().file == p.stem().string()) {
        out.back().lines.push_back(line);
      }
    }
  }
  return out;
}

// Splits at spaces, with a quote special only as the first character of a word. Inside quotes a
// doubled quote stands for one, so "a ""b""" gives the single word a "b". A pair of quotes alone
// gives an empty word, and a quote left open runs to the end of the text.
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
    // The seed after the second colon is optional and is 1 when left out: size:10:3 asks for
    // Pattern(10, 3), size:10 for Pattern(10, 1).
    std::string rest = word.substr(5);
    std::size_t colon = rest.find(':');
    unsigned seed = colon == std::string::npos ? 1 : static_cast<unsigned>(std::stoul(rest.substr(colon + 1)));
    return Pattern(std::stoul(rest.substr(0, colon)), seed);
  }
  if (word.rfind("hex:", 0) == 0) {
    std::string out;
    // Digits are taken in pairs from index 4, just past the prefix: hex:0aff gives the two bytes
    // 10 and 255.
    for (std::size_t i = 4; i + 1 < word.size(); i += 2) {
      out += static_cast<char>(std::stoi(word.substr(i, 2), nullptr, 16));
    }
    return out;
  }
  return word;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that itself contains the
  // searched text is not replaced again without end. The searched text must not be empty, as an
  // empty one is found at every position.
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// $MANY(PATTERN,COUNT) in a script line stands for COUNT words, PATTERN with its # replaced by 00000,
// 00001 and on: a choice of more files than anyone would write out.
std::string ExpandMany(std::string line) {
  // The first comma ends the pattern, so a pattern cannot hold one. For $MANY(f#.txt,3) at
  // position 0 the comma is at 12, the pattern is the 12 - 0 - 6 = 6 characters after the bracket,
  // and the result is f00000.txt f00001.txt f00002.txt. The search starts over after each
  // replacement, so one line may hold several.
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

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.file << ".scn: " << s.name; }

std::string ScenarioTestName(const Scenario& s) {
  std::string name = s.file + "_" + s.name;
  for (char& c : name) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char of a
    // non-ASCII name can have.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

namespace {

// Carries full seconds over, since the calls that set file times refuse a nanosecond part of
// 1000000000 or more. With 999500000 and 1000000 added, the sum 1000500000 becomes one more second
// and 500000 nanoseconds. The division has to come before the remainder, which discards the carry.
timespec Later(timespec t, long nanoseconds) {
  t.tv_nsec += nanoseconds;
  t.tv_sec += t.tv_nsec / 1000000000;
  t.tv_nsec %= 1000000000;
  return t;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// One write may take only part of the bytes, so it goes on from where the last one stopped. False
// can mean that some bytes are already in the file; empty input is a success with no write at all.
bool WriteAll(int fd, const std::string& bytes) {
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
void RewriteInPlace(const std::string& path, const std::string& bytes) {
  struct stat before {};
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // The old times are read before the write changes them. The file is opened without truncation,
  // so the cut to the new size comes after the write and removes the tail of a longer former
  // content.
  if (fd < 0 || ::fstat(fd, &before) != 0 || !WriteAll(fd, bytes) ||
      ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) {
    ADD_FAILURE() << "cannot rewrite " << path << ": " << std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return;
  }
  struct stat after {};
  ::fstat(fd, &after);
  if (SameTime(after.st_mtim, before.st_mtim)) {
    // The access time is left alone and the modification time is set 1000000 nanoseconds, one
    // millisecond, past the old one.
    timespec times[2] = {{0, UTIME_OMIT}, Later(before.st_mtim, 1000000)};
    ::futimens(fd, times);
  }
  ::close(fd);
}

// The same file written over in place with bytes of its own size, and its access and modification
// times put back, as a program that keeps times would leave it: only the change time tells.
void RewriteBackdated(const std::string& path, const std::string& bytes) {
  struct stat before {};
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // The size must match, since a different one would show the change by itself, and it also means
  // that no old bytes remain behind the new ones.
  if (fd < 0 || ::fstat(fd, &before) != 0 || static_cast<std::size_t>(before.st_size) != bytes.size() ||
      !WriteAll(fd, bytes)) {
    ADD_FAILURE() << "cannot rewrite " << path << " with as many bytes as it has";
    if (fd >= 0) ::close(fd);
    return;
  }
  // The times are put back only after the write, which would move the modification time again.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ::futimens(fd, times);
  ::close(fd);
}

// A new file (a new inode) renamed over the old one, with the old one's permissions and times,
// as a copy that keeps times would leave it: only the file's identity tells it from the old.
void ReplaceByRename(const std::string& path, const std::string& bytes) {
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    ADD_FAILURE() << "cannot replace " << path << ": " << std::strerror(errno);
    return;
  }
  // The temporary file lies in the same folder, because rename works only within one file system;
  // there it swaps the name in one step.
  fs::path p(path);
  std::string name = ".";
  name += p.filename().string();
  name += ".other-writer";
  std::string temp = (p.parent_path() / name).string();
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  timespec times[2] = {before.st_atim, before.st_mtim};
  // The order matters: the times are set after the last write, which would change them, and the
  // rename comes last so that the name never leads to a half-written file. fchmod gives the exact
  // old permission bits, which the mode passed to open would not, as the umask cuts it.
  if (fd < 0 || !WriteAll(fd, bytes) || ::fchmod(fd, before.st_mode & 07777) != 0 || ::futimens(fd, times) != 0 ||
      ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
    ADD_FAILURE() << "cannot replace " << path << ": " << std::strerror(errno);
  }
}

// Only the modification time moves, by a second, so that no clock granularity hides it.
void Touch(const TempDir& dir, const std::string& name) {
  struct stat before {};
  std::string path = dir / name;
  timespec times[2] = {{0, UTIME_OMIT}, {}};
  if (::stat(path.c_str(), &before) == 0) times[1] = Later(before.st_mtim, 1000000000);
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    ADD_FAILURE() << "cannot touch " << path << ": " << std::strerror(errno);
  }
}

// Owns the descriptor. The lock belongs to the open file behind it, so closing the descriptor
// releases the lock.
class Flock : public HeldLock {
 public:
  explicit Flock(int fd) : fd_(fd) {}
  ~Flock() override { ::close(fd_); }

 private:
  int fd_;
};

// The line as this system's run has it: "linux: " and "windows: " lines belong to one system only.
bool ForSystem(std::string& line, System system) {
  static const std::string linuxOnly = "linux: ", windowsOnly = "windows: ";
  if (line.rfind(linuxOnly, 0) == 0) {
    line.erase(0, linuxOnly.size());
    return system == System::Linux;
  }
  if (line.rfind(windowsOnly, 0) == 0) {
    line.erase(0, windowsOnly.size());
    return system == System::Windows;
  }
  return true;
}

}  // namespace

std::unique_ptr<HeldLock> FlockLock(const std::string& path, int line) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // LOCK_NB makes a lock that is already held a test failure instead of a wait without end. That
  // includes a lock taken earlier by this same process, since each open has its own lock.
  if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ADD_FAILURE() << "scenario line " << line << ": cannot lock " << path << ": " << std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  return std::make_unique<Flock>(fd);
}

// The folder and the fixtures are kept by reference, so both must outlive this object.
OtherWriter::OtherWriter(const TempDir& dir, std::map<std::string, std::string>& fixtures, LockTaker lock)
    : dir_(dir), fixtures_(fixtures), lock_(std::move(lock)) {}

// An archive directive only notes the name and the way of writing; the entry lines after it are
// gathered, and the file is written when the next other directive arrives. After the last
// directive the caller therefore has to call Finish, or a pending archive is never written.
void OtherWriter::Apply(const std::vector<std::string>& w, int line) {
  if (w.empty()) {
    ADD_FAILURE() << "scenario line " << line << ": empty directive";
    return;
  }
  if (w[0] == "entry" && !pending_.empty()) {
    if (w.size() != 3) ADD_FAILURE() << "scenario line " << line << ": entry needs a name and data";
    if (w.size() == 3) entries_.push_back({w[1], Data(w[2])});
    return;
  }
  // Done before the new directive, so that a lock or touch following an archive's entries acts on
  // the file as already rewritten.
  Finish();
  if (w.size() != 2) {
    ADD_FAILURE() << "scenario line " << line << ": unknown directive or wrong number of words";
    return;
  }
  const std::string& name = w[1];
  if (w[0] == "archive" || w[0] == "replace" || w[0] == "backdate") {
    pending_ = name;
    inPlace_ = w[0] != "replace";
    backdate_ = w[0] == "backdate";
  } else if (w[0] == "touch") {
    Touch(dir_, name);
  } else if (w[0] == "rmdir") {
    std::error_code error;
    std::filesystem::remove_all(dir_ / name, error);
    if (error) ADD_FAILURE() << "scenario line " << line << ": cannot remove " << name << ": " << error.message();
  } else if (w[0] == "lock") {
    // A second lock on the file is refused, as the first one still holds it.
    std::unique_ptr<HeldLock> held = lock_(dir_ / name, line);
    // A refused lock must not be stored: a null put under the name would destroy the lock held
    // there and so release it.
    if (held) locks_[name] = std::move(held);
  } else if (w[0] == "unlock") {
    auto it = locks_.find(name);
    if (it == locks_.end()) {
      ADD_FAILURE() << "scenario line " << line << ": " << name << " is not locked";
      return;
    }
    locks_.erase(it);
  } else {
    ADD_FAILURE() << "scenario line " << line << ": unknown directive " << w[0];
  }
}

void OtherWriter::Finish() {
  if (pending_.empty()) return;
  std::string bytes = PackArchive(entries_);
  // Tested before inPlace_, which is also true for a backdated write.
  if (backdate_) {
    RewriteBackdated(dir_ / pending_, bytes);
  } else if (inPlace_) {
    RewriteInPlace(dir_ / pending_, bytes);
  } else {
    ReplaceByRename(dir_ / pending_, bytes);
  }
  // The new bytes become the recorded content of the file, so a later comparison with the fixtures
  // expects the other writer's version.
  fixtures_[pending_] = bytes;
  pending_.clear();
  entries_.clear();
}


bool PrepareScenario(const Scenario& s, const TempDir& dir, System system,
                     const std::function<std::string(const std::string&)>& programDir, PreparedScenario& out) {
  // The sections follow one another in this order only; the words script, expect and after each
  // move on to the next.
  enum { Setup, Script, Expect, After } section = Setup;
  std::string archive;  // archive being described
  std::vector<TestEntry> entries;
  // Writes the archive described so far, if there is one. Lines that start another file, link to
  // one or begin the script call it first, so the archive is on the disk by then.
  auto flushArchive = [&]() {
    if (archive.empty()) return;
    std::string bytes = PackArchive(entries);
    WriteFile(dir / archive, bytes);
    out.fixtures[archive] = bytes;
    archive.clear();
    entries.clear();
  };

  for (std::size_t at = 0; at < s.lines.size(); ++at) {
    std::string raw = s.lines[at];
    if (!ForSystem(raw, system)) continue;
    // Two forms are kept: line has the runner's folder filled in, while raw still holds $DIR for
    // programDir and for the expected output.
    std::string line = Replace(raw, "$DIR", dir.path());
    if (section == Script) {
      if (line == "expect") {
        section = Expect;
      } else {
        // A directive is the runner's own act, on the folder as the runner sees it.
        out.script.push_back(
            {s.firstLine + 1 + static_cast<int>(at), raw.rfind("! ", 0) == 0 ? line : ExpandMany(programDir(raw))});
      }
      continue;
    }
    if (section == Expect) {
      if (line == "after") {
        section = After;
      } else if (line.rfind("exit ", 0) == 0) {
        out.expectedStatus = std::stoi(line.substr(5));
      } else if (line.rfind("error ", 0) == 0) {
        out.expectedErr += Words(line)[1] + "\n";
      } else if (!line.empty() && line[0] != '#') {
        // Blank lines and lines starting with # never get here, so expected output cannot contain
        // them unless they are written another way.
        out.expected += raw + "\n";
      }
      continue;
    }
    if (section == After) {
      if (!line.empty() && line[0] != '#') out.afterChecks.push_back(line);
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
    } else if (w[0] == "entries") {
      // More entries than anyone would write out: PATTERN with its # numbered from 00000.
      const int count = std::stoi(w.at(2));
      char number[16];
      for (int i = 0; i < count; ++i) {
        std::snprintf(number, sizeof number, "%05d", i);
        entries.push_back({Replace(w.at(1), "#", number), Data(w.at(3))});
      }
    } else if (w[0] == "option") {
      out.options.push_back(w.at(1));
    } else if (w[0] == "raw" || w[0] == "file") {
      flushArchive();
      WriteFile(dir / w.at(1), Data(w.at(2)));
      out.fixtures[w.at(1)] = Data(w.at(2));
    } else if (w[0] == "link") {
      flushArchive();
      // The first word after link is the new name and the second the existing file, the reverse of
      // the order this call takes.
      fs::create_hard_link(dir / w.at(2), dir / w.at(1));
      out.fixtures[w[1]] = ReadFile(dir / w[2]);
    } else if (w[0] == "dir") {
      fs::create_directories(dir / w.at(1));
    } else if (w[0] == "env") {
      // Split again from the raw line, because the value must name the folder as the program sees
      // it, not as the runner does. A missing value sets the variable to an empty string.
      std::vector<std::string> given = Words(programDir(raw));
      out.env[w.at(1)] = given.size() > 2 ? given[2] : "";
    } else if (w[0] == "chmod") {
      // The mode is read as octal, so 644 means owner read and write, others read.
      fs::permissions(dir / w.at(2), static_cast<fs::perms>(std::stoi(w.at(1), nullptr, 8)));
    } else if (w[0] == "linux-only" || w[0] == "wine-differs") {
      // Only a "windows: " line says this; the case stays in the table for Linux.
      out.notRun = line;
      // Gives true with notRun filled in, as this is no failure; the rest of the scenario is not
      // read, so the caller must look at notRun before it runs anything.
      return true;
    } else {
      ADD_FAILURE() << "unknown setup line: " << line;
      return false;
    }
  }
  return true;
}

void CheckAfter(const PreparedScenario& p, const TempDir& dir) {
  std::string checkedArchive;
  std::vector<TestEntry> wanted;
  // Compares the archive named last with the entries listed under it, in order. The number of
  // records is asserted first, because the loop indexes both lists by the same position.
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
  for (const std::string& check : p.afterChecks) {
    std::vector<std::string> w = Words(check);
    if (w[0] == "entry") {
      wanted.push_back({w.at(1), Data(w.at(2))});
      continue;
    }
    // Any check other than an entry ends the list of the archive before it.
    finishArchive();
    if (w[0] == "archive") {
      checkedArchive = w.at(1);
    } else if (w[0] == "same") {
      // The fixture must exist under that name; at throws for a file that the setup did not
      // record.
      EXPECT_EQ(p.fixtures.at(w.at(1)), ReadFile(dir / w[1])) << w[1] << " changed";
    } else if (w[0] == "file") {
      ASSERT_TRUE(FileExists(dir / w.at(1))) << w[1];
      EXPECT_EQ(Data(w.at(2)), ReadFile(dir / w[1])) << w[1];
    } else if (w[0] == "nofile") {
      EXPECT_FALSE(FileExists(dir / w.at(1))) << w[1];
    } else if (w[0] == "emptydir") {
      EXPECT_TRUE(fs::is_empty(dir / w.at(1))) << w[1] << " is not empty";
    } else if (w[0] == "names") {
      std::vector<std::string> expected(w.begin() + 2, w.end()), found;
      for (const auto& e : fs::directory_iterator(dir / w.at(1))) found.push_back(e.path().filename().string());
      // Both lists are sorted, so the table may give the names in any order and the order of the
      // directory does not matter. With no names given, the folder must be empty.
      std::sort(expected.begin(), expected.end());
      std::sort(found.begin(), found.end());
      EXPECT_EQ(expected, found) << "what " << w[1] << " holds";
    } else {
      ADD_FAILURE() << "unknown check: " << check;
    }
  }
  // An archive that is the last check has no later line to end its list, so it is compared here.
  finishArchive();
}

}  // namespace testing_support
