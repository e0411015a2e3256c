// The tree's layers hold: no source file includes a header of a layer above its own, and the tools
// on top stay apart from one another. A new folder of sources must be given its place here, so the
// picture in the README cannot drift from the code without this test saying so.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bottom up. A folder may include its own headers and those of every layer below it.
const std::vector<std::string> kLayers = {
    "files", "text", "archive", "decisions", "platform", "resources", "program", "dialogs", "operations", "app",
};
// Above the layers: the front ends and tools. Each may include any layer but no other tool, except
// for what it is listed with here.
const std::map<std::string, std::set<std::string>> kTools = {
    {"frontends/qt", {}},
    {"frontends/script", {}},
    {"frontends/windows_script", {"frontends/script"}},  // the one script language on both systems
    {"cli", {}},
};
// The command line is for machines without a window: nothing above the decisions layer.
const std::map<std::string, std::string> kHighestLayer = {{"cli", "decisions"}};
// The front ends see windows, controls and templates, never the program's logic.
const std::set<std::string> kProgram = {"program", "dialogs", "operations", "app"};
const std::set<std::string> kFrontEnds = {"frontends/qt", "frontends/script", "frontends/windows_script"};
// Not part of the program: each is a program or a test over the layers.
const std::set<std::string> kOutside = {"tests", "fuzzing", "benchmarks", "build", "cmake", ".git"};

// The layer or tool a path of the tree belongs to: the longest known folder that holds it.
std::optional<std::string> PlaceOf(const std::string& relative) {
  std::optional<std::string> best;
  auto consider = [&](const std::string& folder) {
    if (relative.rfind(folder + "/", 0) == 0 && (!best || folder.size() > best->size())) best = folder;
  };
  for (const std::string& layer : kLayers) consider(layer);
  for (const auto& [tool, _] : kTools) consider(tool);
  return best;
}

int RankOf(const std::string& place) {
  for (std::size_t i = 0; i < kLayers.size(); ++i) {
    if (kLayers[i] == place) return static_cast<int>(i);
  }
  return static_cast<int>(kLayers.size());  // a tool
}

struct Include {
  std::string file;
  int line;
  std::string header;
};

std::vector<Include> IncludesOf(const fs::path& root, const fs::path& file) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<Include> found;
  std::ifstream in(file);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    std::smatch match;
    if (std::regex_search(text, match, kInclude)) {
      found.push_back({fs::relative(file, root).generic_string(), line, match[1].str()});
    }
  }
  return found;
}

bool IsSource(const fs::path& path) {
  const std::string extension = path.extension().string();
  return extension == ".cpp" || extension == ".h";
}

bool IsOutside(const std::string& relative) {
  const std::string top = relative.substr(0, relative.find('/'));
  return kOutside.count(top) != 0 || top.rfind("build", 0) == 0;
}

// Why the include breaks the layering, or nothing when it does not.
std::optional<std::string> Breach(const std::string& from, const std::string& to) {
  if (from == to) return std::nullopt;
  const int fromRank = RankOf(from);
  const int toRank = RankOf(to);
  const auto highest = kHighestLayer.find(from);
  if (highest != kHighestLayer.end() && toRank > RankOf(highest->second)) {
    return to + " is above " + highest->second + ", the highest layer " + from + " may use";
  }
  if (toRank > fromRank) return to + " is a layer above " + from;
  if (kFrontEnds.count(from) != 0 && kProgram.count(to) != 0)
    return "a front end sees no logic of the program in " + to;
  if (toRank == fromRank && toRank == static_cast<int>(kLayers.size()) && kTools.at(from).count(to) == 0) {
    return from + " and " + to + " are tools apart";
  }
  return std::nullopt;
}

TEST(LayeringTest, NoSourceIncludesALayerAboveItsOwn) {
  const fs::path root = PARCELSCOPE_SOURCE_DIR;
  std::vector<std::string> breaches;
  int sources = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    if (it->is_directory() && IsOutside(relative + "/")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || !IsSource(it->path())) continue;
    ++sources;
    const std::optional<std::string> from = PlaceOf(relative);
    if (!from) {
      breaches.push_back(relative + " is in no layer: give its folder a place in this test and the README");
      continue;
    }
    for (const Include& include : IncludesOf(root, it->path())) {
      const std::optional<std::string> to = PlaceOf(include.header);
      if (!to) continue;  // a header of the same folder named without its path, or a system's
      if (const auto why = Breach(*from, *to)) {
        breaches.push_back(include.file + ":" + std::to_string(include.line) + " includes " + include.header + ": " +
                           *why);
      }
    }
  }
  ASSERT_GT(sources, 0) << "no sources found under " << root;
  EXPECT_TRUE(breaches.empty()) << [&] {
    std::string all;
    for (const std::string& b : breaches) all += b + "\n";
    return all;
  }();
}

// What a folder's sources define: every name written as a function definition, at any depth (a
// member defined in its class, a helper in a namespace). Only a rough reading, but one that errs
// towards finding more definitions, so that a call it counts as going upwards truly does.
std::set<std::string> DefinitionsIn(const fs::path& folder, bool topLevelOnly) {
  // A definition's head: the parameters run on to the next line, or a body follows on this one.
  static const std::regex kDefinition(
      R"(^(\s*)(?:[A-Za-z_][\w:<>,*&]*\s+)+[*&]?(?:\w+::)*([A-Za-z_]\w*)\((?:[^;]*$|[^;]*\)[^;]*\{))");
  std::set<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || !IsSource(entry.path())) continue;
    std::ifstream in(entry.path());
    std::string text;
    while (std::getline(in, text)) {
      std::smatch match;
      if (!std::regex_search(text, match, kDefinition)) continue;
      if (topLevelOnly && !match[1].str().empty()) continue;
      const std::string name = match[2].str();
      if (name == "operator" || name == "return" || name == "else") continue;
      names.insert(name);
    }
  }
  return names;
}

// A layer asks a layer above it for nothing by name, not even through a declaration of its own
// that the layer above defines and the linker joins: such a call is a seam the includes do not
// show. The stand-in asks for the program's templates through the lookups they register.
TEST(LayeringTest, NoLayerCallsAFunctionThatOnlyALayerAboveDefines) {
  const fs::path root = PARCELSCOPE_SOURCE_DIR;
  std::vector<std::string> calls;
  std::vector<std::set<std::string>> anyDepth, topLevel;
  for (const std::string& layer : kLayers) {
    anyDepth.push_back(DefinitionsIn(root / layer, false));
    topLevel.push_back(DefinitionsIn(root / layer, true));
  }
  for (std::size_t layer = 0; layer < kLayers.size(); ++layer) {
    std::set<std::string> ownOrBelow;
    for (std::size_t i = 0; i <= layer; ++i) ownOrBelow.insert(anyDepth[i].begin(), anyDepth[i].end());
    std::set<std::string> above;
    for (std::size_t i = layer + 1; i < kLayers.size(); ++i) {
      for (const std::string& name : topLevel[i]) {
        if (ownOrBelow.count(name) == 0) above.insert(name);
      }
    }
    const fs::path folder = root / kLayers[layer];
    if (above.empty() || !fs::is_directory(folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
      // The Windows build's own files call the system, whose services the stand-in also defines.
      const std::string relative = fs::relative(entry.path(), root).generic_string();
      if (relative.find("/windows/") != std::string::npos) continue;
      std::ifstream in(entry.path());
      std::string text;
      for (int line = 1; std::getline(in, text); ++line) {
        text = text.substr(0, text.find("//"));
        static const std::regex kCall(R"((^|[^\w.>:])([A-Za-z_]\w*)\()");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), kCall); it != std::sregex_iterator(); ++it) {
          const std::string name = (*it)[2].str();
          if (above.count(name) != 0) {
            calls.push_back(relative + ":" + std::to_string(line) + " calls " + name + ", which only a layer above " +
                            kLayers[layer] + " defines");
          }
        }
      }
    }
  }
  EXPECT_TRUE(calls.empty()) << [&] {
    std::string all;
    for (const std::string& c : calls) all += c + "\n";
    return all;
  }();
}

// A unit of the tree: a folder's .cpp and .h of one stem, which are one piece of code told in two
// files ("platform/listbox" for platform/listbox.cpp and platform/listbox.h).
std::string UnitOf(const std::string& relative) {
  const std::size_t dot = relative.rfind('.');
  return dot == std::string::npos ? relative : relative.substr(0, dot);
}

// The units each unit includes, itself left out (a .cpp includes its own header).
using UnitGraph = std::map<std::string, std::set<std::string>>;

// A circle of includes between units, as the units in order with the first again at the end, or
// nothing when the graph has none. Follows the units in name order, so the circle it names is the
// same from one run to the next.
std::vector<std::string> CircleIn(const UnitGraph& graph) {
  enum class Mark { Unseen, OnPath, Done };
  std::map<std::string, Mark> marks;
  std::vector<std::string> path;
  std::vector<std::string> circle;
  std::function<bool(const std::string&)> visit = [&](const std::string& unit) {
    marks[unit] = Mark::OnPath;
    path.push_back(unit);
    const auto edges = graph.find(unit);
    if (edges != graph.end()) {
      for (const std::string& next : edges->second) {
        const Mark mark = marks.count(next) != 0 ? marks[next] : Mark::Unseen;
        if (mark == Mark::OnPath) {
          circle.assign(std::find(path.begin(), path.end(), next), path.end());
          circle.push_back(next);
          return true;
        }
        if (mark == Mark::Unseen && visit(next)) return true;
      }
    }
    path.pop_back();
    marks[unit] = Mark::Done;
    return false;
  };
  for (const auto& [unit, _] : graph) {
    if (marks.count(unit) == 0 && visit(unit)) return circle;
  }
  return {};
}

std::string Joined(const std::vector<std::string>& units) {
  std::string text;
  for (const std::string& unit : units) text += (text.empty() ? "" : " -> ") + unit;
  return text;
}

// No circle of files: a unit that includes another, directly or through others, is never included
// back by it, within a folder or across folders. Each piece can then be read, and tested, with
// only what is below it in mind.
TEST(LayeringTest, NoCircleOfFiles) {
  const fs::path root = PARCELSCOPE_SOURCE_DIR;
  UnitGraph graph;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    if (it->is_directory() && IsOutside(relative + "/")) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || !IsSource(it->path()) || !PlaceOf(relative)) continue;
    const std::string unit = UnitOf(relative);
    graph[unit];
    for (const Include& include : IncludesOf(root, it->path())) {
      // A header of the tree is named from the top; one named without its folder is beside the file.
      std::string header = include.header;
      if (!fs::exists(root / header)) header = fs::path(relative).parent_path().generic_string() + "/" + header;
      if (!fs::exists(root / header) || !PlaceOf(header)) continue;
      if (UnitOf(header) != unit) graph[unit].insert(UnitOf(header));
    }
  }
  ASSERT_FALSE(graph.empty()) << "no sources found under " << root;
  const std::vector<std::string> circle = CircleIn(graph);
  EXPECT_TRUE(circle.empty()) << "a circle of files: " << Joined(circle);
}

// The circle check itself, on small graphs, so a slip in it cannot pass every tree.
TEST(LayeringTest, TheCircleCheckTellsACircle) {
  struct Case {
    const char* name;
    UnitGraph graph;
    std::vector<std::string> circle;
  };
  const Case cases[] = {
      {"a line down", {{"a/x", {"a/y"}}, {"a/y", {"b/z"}}}, {}},
      {"two that include one", {{"a/x", {"c/z"}}, {"b/y", {"c/z"}}, {"a/w", {"a/x", "b/y"}}}, {}},
      {"two files of a folder", {{"a/x", {"a/y"}}, {"a/y", {"a/x"}}}, {"a/x", "a/y", "a/x"}},
      {"a unit of another folder that includes back",
       {{"program/shell", {"program/view"}}, {"program/view", {"archive/file"}}, {"archive/file", {"program/shell"}}},
       {"archive/file", "program/shell", "program/view", "archive/file"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CircleIn(c.graph), c.circle) << c.name;
  }
}

// The rule itself, on the cases that matter, so a slip in it cannot let every breach through.
TEST(LayeringTest, TheRuleTellsDownFromUpAndToolsApart) {
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  const Case cases[] = {
      {"archive", "files", true},
      {"files", "archive", false},
      {"platform", "program", false},
      {"frontends/qt", "resources", true},
      {"cli", "decisions", true},
      {"cli", "platform", false},
      {"cli", "frontends/qt", false},
      {"frontends/windows_script", "frontends/script", true},
      {"frontends/script", "frontends/qt", false},
      {"operations", "dialogs", true},
      {"dialogs", "operations", false},
      {"frontends/qt", "operations", false},
      {"frontends/script", "platform", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!Breach(c.from, c.to).has_value(), c.allowed) << c.from << " -> " << c.to;
  }
}

}  // namespace
