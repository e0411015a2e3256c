// Readers beside a writer that changes the archive in place: while one process after another
// rewrites an archive that has a second hard link (so the rewrite cannot go by a rename), or renames
// one of its entries back and forth, other processes list the archive and extract entries that both
// versions hold. A reader may fail and say why; one that ends normally has printed exactly the
// listing of one of the two versions, or extracted exactly the entries' bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// How long each writer keeps changing the archive while the readers read.
constexpr std::chrono::seconds kRewritesRun{10};
constexpr std::chrono::seconds kRenamesRun{5};
constexpr int kListers = 2;
constexpr int kExtractors = 2;
constexpr std::size_t kSamples = 8;

const std::string kPrefix = "parcelscope-cli: ";

// A command that waits over a second for the lock says so on a line of its own ("...: waiting:
// another program is changing it ..."): a note to the user while it waits, not part of what it
// read or why it failed, so a loaded machine that makes a reader wait is no torn read.
std::string WithoutWaitNotes(const std::string& err) {
  std::string kept;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(at, end - at);
    if (!(line.rfind(kPrefix, 0) == 0 && line.find(": waiting: ") != std::string::npos)) kept += line;
    at = end;
  }
  return kept;
}

std::string StoredName(int i) {
  static const char* const directories[] = {"", "maps\\", "sounds\\", "textures\\"};
  return directories[i % 4] + ("file" + std::to_string(i) + ".bin");
}

// 3000 entries, the same on every run: one in two hundred between 500 KB and 1 MB, the rest up to
// 3 KB; about 16 MB. The index alone is 400 KB, so a reader meets a rewrite in the middle of it as
// often as in the middle of the data, and one rewrite in place takes long enough for readers to
// meet it many times in a run.
std::vector<TestEntry> Entries() {
  std::vector<TestEntry> entries;
  std::uint32_t x = 20240917u;
  for (int i = 0; i < 3000; ++i) {
    x = x * 1103515245u + 12345u;
    std::size_t size = i % 200 == 0 ? 500'000 + (x >> 8) % 500'000 : 1 + (x >> 8) % 3'000;
    entries.push_back({StoredName(i), Pattern(size, static_cast<unsigned>(i + 7))});
  }
  return entries;
}

// Whether the file at path holds exactly these bytes; read a piece at a time, as the writer's loop
// checks the whole archive after every command.
bool Holds(const std::string& path, const std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> piece(1 << 20);
  std::size_t at = 0;
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > bytes.size() - at || bytes.compare(at, got, piece.data(), got) != 0) return false;
    at += got;
  }
  return at == bytes.size();
}

// What one kind of reader saw over a run.
struct Reads {
  explicit Reads(std::string what) : kind(std::move(what)) {}
  std::string kind;
  int reads = 0;
  int torn = 0;                       // ended normally with output of neither version
  int failed = 0;                     // ended with a failure and a message
  int alongside = 0;                  // ran while the archive was being written
  std::vector<std::string> tears;     // what the first torn reads gave
  std::vector<std::string> messages;  // the first distinct failure messages
  std::vector<std::string> faults;    // failures without a message, or a change undone that no one left

  void Failed(const std::string& err) {
    ++failed;
    if (messages.size() < kSamples && std::find(messages.begin(), messages.end(), err) == messages.end()) {
      messages.push_back(err);
    }
  }
  void Torn(const std::string& what) {
    ++torn;
    if (tears.size() < kSamples) tears.push_back(what);
  }
  void Add(const Reads& other) {
    reads += other.reads;
    torn += other.torn;
    failed += other.failed;
    alongside += other.alongside;
    for (const std::string& t : other.tears) {
      if (tears.size() < kSamples) tears.push_back(t);
    }
    for (const std::string& m : other.messages) {
      if (messages.size() < kSamples && std::find(messages.begin(), messages.end(), m) == messages.end()) {
        messages.push_back(m);
      }
    }
    faults.insert(faults.end(), other.faults.begin(), other.faults.end());
  }
};

// Entries that both versions hold, for each extracting reader: two small ones near the end of the
// data, which a reader reaches soon after the index; a large one from the middle and the small one
// after it.
std::vector<TestEntry> Extracted(const std::vector<TestEntry>& entries, int reader) {
  if (reader % 2 == 0) return {entries[450], entries[521]};
  return {entries[1600], entries[1601]};
}

// Two versions of the archive and the parcelscope-cli commands that turn each into the other.
struct Swing {
  std::string label;
  std::string versions[2];
  std::vector<std::string> toOther[2];  // the arguments after "parcelscope-cli", as from version i
};

class ReaderLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "gob");
    fs::create_directories(dir_ / "links");
    fs::create_directories(dir_ / "src");
    fs::create_directories(tmp_);
    fs::create_directories(state_);
    entries_ = Entries();
    WriteFile(archive_, PackArchive(entries_));
    fs::create_hard_link(archive_, link_);
  }

  // Empty while the archive and its second name are one file of two links.
  std::string LinkProblem() const {
    struct stat archive {
    }, link{};
    if (::stat(archive_.c_str(), &archive) != 0 || ::stat(link_.c_str(), &link) != 0) return "a name is gone";
    if (archive.st_dev != link.st_dev || archive.st_ino != link.st_ino) return "the two names are two files now";
    return archive.st_nlink == 2 ? "" : std::to_string(archive.st_nlink) + " links to the archive";
  }

  // What the disk shows of the writes to the archive: its change time, which every write to it
  // moves, and whether the journal that a write in place keeps beside it while it writes is there.
  std::string WriteMark() const {
    struct stat info {};
    if (::stat(archive_.c_str(), &info) != 0) return "no archive";
    const bool journal = FileExists(dir_ / "gob/.demo.gob.parcelscope-journal");
    return std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec) +
           (journal ? " journal" : "");
  }

  // A reader's run of parcelscope-cli, counted as alongside a write when the disk shows that one
  // went on while it ran: the journal there as it began or ended, or the archive changed meanwhile.
  ScriptRun Read(const std::vector<std::string>& args, Reads& reads) {
    const std::string before = WriteMark();
    ScriptRun run = RunCliIn(dir_.path(), args, env_);
    run.err = WithoutWaitNotes(run.err);
    const std::string after = WriteMark();
    if (before != after || before.find("journal") != std::string::npos) ++reads.alongside;
    return run;
  }

  // A failure must say what went wrong; no reader may say it undid an interrupted change, for no
  // change was interrupted.
  void Ended(const ScriptRun& run, Reads& reads) {
    if (run.err.find("interrupted") != std::string::npos) {
      reads.faults.push_back(reads.kind + " said \"" + run.err + "\" (exit " + std::to_string(run.status) + ")");
    }
    if (run.status == 0) return;
    if (run.err.rfind(kPrefix, 0) != 0) {
      reads.faults.push_back(reads.kind + " exited " + std::to_string(run.status) + " saying \"" + run.err + "\"");
    } else {
      reads.Failed(run.err);
    }
  }

  void ListUntil(const std::atomic<bool>& stop, const Swing& swing, Reads& reads) {
    const std::string listings[2] = {LongListing(swing.versions[0]), LongListing(swing.versions[1])};
    while (!stop) {
      ScriptRun run = Read({"list", archive_, "-l"}, reads);
      ++reads.reads;
      Ended(run, reads);
      if (run.status != 0) continue;
      if (run.out != listings[0] && run.out != listings[1]) {
        std::size_t lines = static_cast<std::size_t>(std::count(run.out.begin(), run.out.end(), '\n'));
        reads.Torn("a listing of " + std::to_string(lines) + " lines, " + std::to_string(run.out.size()) +
                   " bytes, neither version's (" + std::to_string(listings[0].size()) + " or " +
                   std::to_string(listings[1].size()) + " bytes)");
      } else if (!run.err.empty()) {
        reads.Torn("the listing of a version, with \"" + run.err + "\"");
      }
    }
  }

  // Extracts entries that both versions hold, each time into an empty folder.
  void ExtractUntil(const std::atomic<bool>& stop, const std::vector<TestEntry>& wanted, const std::string& folder,
                    Reads& reads) {
    std::vector<std::string> args = {"extract", archive_, "-C", folder};
    for (const TestEntry& e : wanted) {
      std::string typed = e.name;
      std::replace(typed.begin(), typed.end(), '\\', '/');
      args.push_back(typed);
    }
    while (!stop) {
      fs::remove_all(folder);
      fs::create_directories(folder);
      ScriptRun run = Read(args, reads);
      ++reads.reads;
      Ended(run, reads);
      if (run.status != 0) continue;
      std::string wrong;
      std::size_t files = 0;
      for (const auto& e : fs::recursive_directory_iterator(folder)) files += e.is_regular_file() ? 1 : 0;
      if (files != wanted.size()) wrong += ", " + std::to_string(files) + " files";
      for (const TestEntry& e : wanted) {
        std::string path = e.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        path = folder + "/" + path;
        if (!FileExists(path)) {
          wrong += ", no " + e.name;
        } else if (ReadFile(path) != e.data) {
          wrong += ", other bytes in " + e.name;
        }
      }
      if (!run.err.empty()) wrong += ", said \"" + run.err + "\"";
      if (!wrong.empty()) reads.Torn("an extraction that ended normally" + wrong);
    }
  }

  // Runs the swing's commands one after another for the given time, from version 0, while the
  // readers read; then checks that nothing is left behind and prints what was seen.
  void Run(const Swing& swing, std::chrono::seconds length) {
    WriteFile(archive_, swing.versions[0]);
    ASSERT_EQ("", LinkProblem());
    ASSERT_EQ("", PackingProblem(swing.versions[0]));
    ASSERT_EQ("", PackingProblem(swing.versions[1]));
    // The listing the readers expect is the one the tool prints on a quiet archive.
    ScriptRun quiet = RunCliIn(dir_.path(), {"list", archive_, "-l"}, env_);
    ASSERT_EQ(0, quiet.status) << quiet.err;
    ASSERT_EQ(LongListing(swing.versions[0]), quiet.out);

    // Each command once with no reader about: it gives the other version exactly, quietly and in
    // place.
    std::cout << swing.label << ", uninterrupted:";
    for (int v = 0; v < 2; ++v) {
      const auto start = std::chrono::steady_clock::now();
      ScriptRun run = RunCliIn(dir_.path(), swing.toOther[v], env_);
      const auto took = std::chrono::steady_clock::now() - start;
      std::cout << " " << swing.toOther[v][0] << " "
                << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
      ASSERT_EQ(0, run.status) << run.err;
      ASSERT_EQ("", run.err);
      ASSERT_TRUE(ReadFile(archive_) == swing.versions[1 - v]) << swing.toOther[v][0] << " gave another archive";
      ASSERT_EQ("", LinkProblem()) << swing.toOther[v][0] << " did not write in place";
    }
    std::cout << std::endl;

    std::atomic<bool> stop{false};
    std::vector<Reads> lists(kListers, Reads("list"));
    std::vector<Reads> extracts(kExtractors, Reads("extract"));
    std::vector<std::thread> readers;
    for (Reads& r : lists) readers.emplace_back([&, reads = &r] { ListUntil(stop, swing, *reads); });
    for (int i = 0; i < kExtractors; ++i) {
      readers.emplace_back([&, i] {
        ExtractUntil(stop, Extracted(entries_, i), dir_ / ("out" + std::to_string(i)),
                     extracts[static_cast<std::size_t>(i)]);
      });
    }

    int version = 0;
    int done = 0;
    int refused = 0;
    std::vector<std::string> refusals;
    std::vector<std::string> writerFaults;
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end && writerFaults.empty()) {
      ScriptRun run = RunCliIn(dir_.path(), swing.toOther[version], env_);
      run.err = WithoutWaitNotes(run.err);
      const std::string& command = swing.toOther[version][0];
      if (run.status == 0) {
        version = 1 - version;
        ++done;
        if (!run.err.empty()) writerFaults.push_back(command + " succeeded saying \"" + run.err + "\"");
      } else if (run.err.rfind(kPrefix, 0) == 0) {
        ++refused;
        if (refusals.size() < kSamples && std::find(refusals.begin(), refusals.end(), run.err) == refusals.end()) {
          refusals.push_back(run.err);
        }
      } else {
        writerFaults.push_back(command + " exited " + std::to_string(run.status) + " saying \"" + run.err + "\"");
      }
      if (!Holds(archive_, swing.versions[version])) {
        writerFaults.push_back(command + " (exit " + std::to_string(run.status) + ") left neither version");
      }
      std::string link = LinkProblem();
      if (!link.empty()) writerFaults.push_back(command + ": " + link);
    }
    stop = true;
    for (std::thread& t : readers) t.join();

    Reads listed("list");
    for (const Reads& r : lists) listed.Add(r);
    Reads extractedReads("extract");
    for (const Reads& r : extracts) extractedReads.Add(r);
    std::cout << swing.label << ": " << done << " done, " << refused << " refused; listings " << listed.reads
              << " (alongside a write " << listed.alongside << "), torn " << listed.torn << ", failed "
              << listed.failed << "; extractions " << extractedReads.reads << " (alongside a write "
              << extractedReads.alongside << "), torn " << extractedReads.torn << ", failed " << extractedReads.failed
              << std::endl;
    for (const Reads* r : {&listed, &extractedReads}) {
      for (const std::string& m : r->messages) std::cout << "  a " << r->kind << " failed: " << m;
    }
    for (const std::string& m : refusals) std::cout << "  the writer was refused: " << m;

    for (const Reads* r : {&listed, &extractedReads}) {
      std::string tears;
      for (const std::string& t : r->tears) tears += "\n  " + t;
      EXPECT_EQ(0, r->torn) << swing.label << ": " << r->kind << " ended normally with wrong output:" << tears;
      std::string faults;
      for (std::size_t i = 0; i < r->faults.size() && i < kSamples; ++i) faults += "\n  " + r->faults[i];
      EXPECT_EQ(0u, r->faults.size()) << swing.label << ": " << r->kind << faults;
      EXPECT_LT(0, r->reads - r->failed) << swing.label << ": no " << r->kind << " ever ended normally";
      EXPECT_LT(0, r->alongside) << swing.label << ": no " << r->kind
                                 << " ran while the archive was written, so none "
                                 << "tried what a reader meets then";
    }
    std::string faults;
    for (const std::string& f : writerFaults) faults += "\n  " + f;
    EXPECT_EQ(0u, writerFaults.size()) << swing.label << ":" << faults;
    EXPECT_LT(0, done) << swing.label << ": the readers kept every change out";

    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir_ / "gob"), fs::directory_iterator()))
        << "files were left beside the archive";
    EXPECT_TRUE(fs::is_empty(tmp_)) << "files were left in TMP";
    for (const auto& e : fs::recursive_directory_iterator(state_)) {
      EXPECT_TRUE(e.is_directory()) << "left in XDG_STATE_HOME: " << e.path();
    }
  }

  TempDir dir_;
  std::string archive_ = dir_ / "gob/demo.gob";
  std::string link_ = dir_ / "links/demo.gob";
  std::string tmp_ = dir_ / "tmp";
  std::string state_ = dir_ / "state";
  std::map<std::string, std::string> env_ = {{"TMP", tmp_}, {"XDG_STATE_HOME", state_}};
  std::vector<TestEntry> entries_;
};

// The writer adds one entry at the end and deletes it again, so every entry's data moves by one
// index record on each rewrite.
TEST_F(ReaderLoopTest, ReadersOfAnArchiveRewrittenInPlaceSeeOneVersionOrFail) {
  const std::string added = Pattern(30'000, 999);
  WriteFile(dir_ / "src/added.bin", added);
  std::vector<TestEntry> grown = entries_;
  grown.push_back({"added.bin", added});
  const Swing swing = {"rewrites in place",
                       {PackArchive(entries_), PackArchive(grown)},
                       {{"add", archive_, dir_ / "src/added.bin"}, {"delete", archive_, "added.bin"}}};
  Run(swing, kRewritesRun);
}

// The writer renames one entry and back, patching its name in the index.
TEST_F(ReaderLoopTest, ReadersOfAnArchiveWhoseEntryIsRenamedInPlaceSeeOneVersionOrFail) {
  std::vector<TestEntry> renamed = entries_;
  ASSERT_EQ("maps\\file5.bin", renamed[5].name);
  renamed[5].name = "maps\\moved5.bin";
  const Swing swing = {"renames in place",
                       {PackArchive(entries_), PackArchive(renamed)},
                       {{"rename", archive_, "maps/file5.bin", "maps/moved5.bin"},
                        {"rename", archive_, "maps/moved5.bin", "maps/file5.bin"}}};
  Run(swing, kRenamesRun);
}

}  // namespace
