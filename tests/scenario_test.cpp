// Scenarios: what a person does, as a script, and the transcript it must give, run through the
// same runner as parcelscope-script. Each file under scenarios/ holds a table of them; the format
// is described in scenarios/README.md.
#include <gtest/gtest.h>

#include <algorithm>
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

// Shown by gtest in test names and failures.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.file << ".scn: " << s.name; }

class ScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(ScenarioTest, Transcript) {
  const Scenario& s = GetParam();
  TempDir dir;
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> fixtures;  // path -> bytes as made
  std::string script, expected, expectedErr;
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

  for (const std::string& raw : s.lines) {
    std::string line = Replace(raw, "$DIR", dir.path());
    if (section == Script) {
      if (line == "expect") {
        section = Expect;
      } else {
        script += line + "\n";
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

  ScriptRun run = RunScriptIn(dir.path(), script, env);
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
