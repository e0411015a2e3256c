// File > Extract Archive and the command line's extract are one extraction: the same archive into
// the same folder gives the same files, and the box's lines are the lines extract says on standard
// error, in the same order. Each case runs both, one after the other, into the same folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

using namespace cli_tests;

namespace {

// The problem lines of the Extract Archive box in a transcript (empty when no box came), each
// unquoted as the transcript quotes it.
std::vector<std::string> BoxLines(const std::string& transcript) {
  const std::vector<std::string> boxes = testing_support::TranscriptLines(transcript, "box \"Extract Archive\"");
  if (boxes.empty()) return {};
  const std::string& box = boxes.front();
  const std::size_t open = box.find("ok \"") + 4;
  std::string text = box.substr(open, box.size() - open - 1);
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '"') {
      line += '"';
      ++i;
    } else if (text.compare(i, 2, "\\n") == 0) {
      lines.push_back(line);
      line.clear();
      ++i;
    } else {
      line += text[i];
    }
  }
  lines.push_back(line);
  // The first line counts the entries written; the problems follow.
  lines.erase(lines.begin());
  return lines;
}

// The CLI's refusals, each as the reason after its "ARCHIVE: NAME: not extracted: ", without the
// hint of an option the window lacks.
std::vector<std::string> ErrorLines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at = err.find('\n'); at != std::string::npos; from = at + 1, at = err.find('\n', from)) {
    std::string line = err.substr(from, at - from);
    const std::string head = ": not extracted: ";
    if (const std::size_t reason = line.find(head); reason != std::string::npos) line.erase(0, reason + head.size());
    // The tool words what it could not make or write as its other lines do; the reason is the same.
    for (const auto& [cli, window] :
         {std::pair<std::string, std::string>{"cannot create the folder ", "Can't create folder "},
          {"cannot create ", "Can't create "},
          {"cannot write ", "Error writing to "}}) {
      if (line.rfind(cli, 0) == 0) {
        line = window + line.substr(cli.size());
        break;
      }
    }
    const std::string hint = "; give --overwrite to replace it";
    if (line.size() > hint.size() && line.compare(line.size() - hint.size(), hint.size(), hint) == 0) {
      line.erase(line.size() - hint.size());
    }
    lines.push_back(line);
  }
  return lines;
}

// The reason a line of the box gives, as the CLI gives it: without "not extracted: NAME" before it.
std::string Reason(std::string line, const std::vector<TestEntry>& entries) {
  const std::string head = "not extracted: ";
  if (line.rfind(head, 0) != 0) return line;
  line.erase(0, head.size());
  // The longest name the line starts with: "z" is also the start of "z\\w.txt".
  std::size_t named = 0;
  for (const TestEntry& e : entries) {
    if (line.rfind(e.name, 0) == 0) named = std::max(named, e.name.size());
  }
  line.erase(0, named);
  line.erase(0, line.find_first_not_of(": "));
  return line;
}

struct ParityCase {
  const char* what;
  std::vector<TestEntry> entries;
  std::vector<std::string> lines;  // what both say, $OUT standing for the folder
  Disk files;                      // what both leave in the folder
  std::function<void(const std::string& out)> setup = nullptr;
};

std::string Expand(std::string text, const std::string& out) {
  for (std::size_t at = text.find("$OUT"); at != std::string::npos; at = text.find("$OUT", at + out.size())) {
    text.replace(at, 4, out);
  }
  return text;
}

TEST(ExtractParity, ExtractArchiveDecidesAndSaysWhatExtractDoes) {
  const std::vector<ParityCase> cases = {
      {"two entries of one name: the later is refused",
       {{"a.txt", "first"}, {"b.txt", "b"}, {"a.txt", "second"}},
       {"not extracted: a.txt: $OUT/a.txt already holds a.txt"},
       {{"a.txt", "first"}, {"b.txt", "b"}}},
      {"a file after a folder of its name: the file is refused",
       {{"z\\w.txt", "w"}, {"z", "file"}},
       {"Can't create $OUT/z: something else is in its place"},
       {{"z", "<dir>"}, {"z/w.txt", "w"}}},
      {"a folder after a file of its name: the folder's entry is refused",
       {{"z", "file"}, {"z\\w.txt", "w"}, {"z\\deep\\v.txt", "v"}},
       {"not extracted: z\\w.txt: Can't create folder $OUT/z: something else is in its place",
        "not extracted: z\\deep\\v.txt: Can't create folder $OUT/z: something else is in its place"},
       {{"z", "file"}}},
      {"interleaved directories, and names that would leave the folder",
       {{"x\\1", "x1"}, {"y\\1", "y1"}, {"..\\up", "u"}, {"C:\\evil", "e"}, {"c:evil2", "e"}, {"x\\2", "x2"}},
       {"not extracted: ..\\up cannot be a file inside $OUT", "not extracted: C:\\evil cannot be a file inside $OUT",
        "not extracted: c:evil2 cannot be a file inside $OUT"},
       {{"x", "<dir>"}, {"x/1", "x1"}, {"x/2", "x2"}, {"y", "<dir>"}, {"y/1", "y1"}}},
      {"over what the folder already holds: a file replaced, a folder and a link left alone",
       {{"old.txt", "new"}, {"dir", "d"}, {"link", "l"}, {"fresh", "f"}},
       {"Can't create $OUT/dir: something else is in its place",
        "Can't create $OUT/link: something else is in its place"},
       {{"old.txt", "new"}, {"dir", "<dir>"}, {"link", "-> old.txt"}, {"fresh", "f"}},
       [](const std::string& out) {
         WriteFile(out + "/old.txt", "an older and longer file");
         fs::create_directory(out + "/dir");
         fs::create_symlink("old.txt", out + "/link");
       }},
  };
  for (const ParityCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "A.gob", PackArchive(c.entries));
    const std::string out = dir / "out";
    std::vector<std::string> expected;
    for (const std::string& line : c.lines) expected.push_back(Expand(line, out));

    fs::create_directory(out);
    if (c.setup) c.setup(out);
    const ScriptRun cli = RunCliIn(dir.path(), {"extract", "A.gob", "-C", out});
    EXPECT_EQ(expected.empty() ? 0 : 1, cli.status) << cli.err;
    std::vector<std::string> reasons;
    for (const std::string& line : expected) reasons.push_back(Reason(line, c.entries));
    EXPECT_EQ(reasons, ErrorLines(cli.err)) << cli.err;
    EXPECT_EQ(c.files, Snapshot(out)) << "extract";

    fs::remove_all(out);
    fs::create_directory(out);
    if (c.setup) c.setup(out);
    const ScriptRun window =
        testing_support::RunScriptIn(dir.path(), "start A.gob\nmenu 40031\ndblclick 1000 \"[out]\"\nclick 1\n");
    EXPECT_EQ(0, window.status) << window.err;
    EXPECT_EQ(expected, BoxLines(window.out)) << window.out;
    EXPECT_EQ(c.files, Snapshot(out)) << "Extract Archive";
  }
}

}  // namespace
