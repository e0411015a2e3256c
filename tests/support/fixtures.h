// Helpers the tests share: a temporary folder, archives built byte by byte, and running a script
// through the program's own runner in a process of its own, so each run starts from a fresh
// Catalogue.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A folder that exists for one test and is removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct TestEntry {
  std::string name;  // stored name; at most 128 bytes, no zero added when it has 128
  std::string data;
};

// The bytes of a packed archive holding these entries, as the program writes them.
std::string PackArchive(const std::vector<TestEntry>& entries);
// An index record: offset, length and a name padded with zero bytes (or filler) to 128.
std::string Record(std::int32_t offset, std::int32_t length, const std::string& name,
                   char filler = '\0');
std::string Le32(std::int32_t value);
// Deterministic bytes of a given length, different for different seeds.
std::string Pattern(std::size_t size, unsigned seed = 1);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// The entries of an archive's bytes, as a reader sees them; throws on a malformed archive.
struct ParsedEntry {
  std::int32_t offset;
  std::int32_t length;
  std::string rawName;  // all 128 bytes
  std::string name;     // up to the first zero
  std::string data;
};
std::vector<ParsedEntry> ParseArchive(const std::string& bytes);
// Empty when bytes is an archive packed exactly as the program writes one; else what is wrong.
std::string PackingProblem(const std::string& bytes);

// The lines of a transcript that begin with prefix ("box ", "title 102 "), in order.
std::vector<std::string> TranscriptLines(const std::string& transcript, const std::string& prefix);

struct ScriptRun {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs a script in a child process whose current directory is dir, with extra environment.
ScriptRun RunScriptIn(const std::string& dir, const std::string& script,
                      const std::map<std::string, std::string>& env = {},
                      long failFileCall = 0);

}  // namespace testing_support
