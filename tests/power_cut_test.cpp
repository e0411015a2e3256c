// Power cuts, simulated through the file seam: every change an import, a deletion and a rename make
// to the disk is recorded (files made, written, cut, flushed, renamed, removed, folders flushed).
// For every point of that sequence the test builds what a disk could hold after the power failed
// there: each change not yet flushed may have been lost or kept, data and folder entries each on
// their own, and a write that was not flushed may have reached the disk sector by sector. Each
// such state is put on the real disk, the archive is loaded as the program loads it (which puts
// back the journal of an interrupted write in place), and then the file at the archive's path must
// be the old archive or the new one, byte for byte, with no journal left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <streambuf>

#include "archive/archive_file.h"
#include "files/file.h"
#include "files/journal.h"
#include "frontends/script/script_frontend.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

struct Event {
  enum Kind { Created, Wrote, Truncated, Synced, Renamed, Removed, SyncedFolder, Linked } kind;
  std::string path;
  std::string other;  // Renamed: the new path; Linked: the new name
  std::int64_t offset = 0;
  std::string data;
};

// Writes each event to a file as it happens, so the child that runs the program can hand them on;
// once armed, when it was made disarmed.
class Recorder : public files::FileJournal {
 public:
  explicit Recorder(const std::string& path, bool armed = true) : out_(path, std::ios::binary), armed_(armed) {}
  void Arm() { armed_ = true; }
  void Created(const std::string& p) override { Put(Event::Created, p, "", 0, ""); }
  void Wrote(const std::string& p, std::int64_t offset, const void* data, std::size_t size) override {
    Put(Event::Wrote, p, "", offset, std::string(static_cast<const char*>(data), size));
  }
  void Truncated(const std::string& p, std::int64_t size) override { Put(Event::Truncated, p, "", size, ""); }
  void Synced(const std::string& p) override { Put(Event::Synced, p, "", 0, ""); }
  void Renamed(const std::string& from, const std::string& to) override { Put(Event::Renamed, from, to, 0, ""); }
  void Removed(const std::string& p) override { Put(Event::Removed, p, "", 0, ""); }
  void SyncedFolder(const std::string& p) override { Put(Event::SyncedFolder, p, "", 0, ""); }
  void Linked(const std::string& existing, const std::string& link) override {
    Put(Event::Linked, existing, link, 0, "");
  }

 private:
  void Put(Event::Kind kind, const std::string& path, const std::string& other, std::int64_t offset,
           const std::string& data) {
    if (!armed_) return;
    out_ << static_cast<int>(kind) << ' ' << offset << ' ' << path.size() << ' ' << other.size() << ' ' << data.size()
         << '\n'
         << path << other << data;
    out_.flush();
  }
  std::ofstream out_;
  bool armed_;
};

// A script handed to the program a line at a time, as it asks for them; just before the first line
// that begins with mark is handed over, onMark runs: the program has then done everything before it
// and waits for that line.
class MarkedScript : public std::streambuf {
 public:
  MarkedScript(std::string script, std::string mark, std::function<void()> onMark)
      : script_(std::move(script)), mark_(std::move(mark)), onMark_(std::move(onMark)) {}

 protected:
  int_type underflow() override {
    if (at_ >= script_.size()) return traits_type::eof();
    std::size_t end = script_.find('\n', at_);
    end = end == std::string::npos ? script_.size() : end + 1;
    if (!marked_ && script_.compare(at_, mark_.size(), mark_) == 0) {
      marked_ = true;
      onMark_();
    }
    char* line = script_.data() + at_;
    setg(line, line, script_.data() + end);
    at_ = end;
    return traits_type::to_int_type(*line);
  }

 private:
  std::string script_;
  std::string mark_;
  std::function<void()> onMark_;
  std::size_t at_ = 0;
  bool marked_ = false;
};

std::vector<Event> ReadEvents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<Event> events;
  int kind = 0;
  std::int64_t offset = 0;
  std::size_t pathSize = 0, otherSize = 0, dataSize = 0;
  while (in >> kind >> offset >> pathSize >> otherSize >> dataSize) {
    in.get();
    Event e{static_cast<Event::Kind>(kind), std::string(pathSize, '\0'), std::string(otherSize, '\0'), offset,
            std::string(dataSize, '\0')};
    in.read(e.path.data(), static_cast<std::streamsize>(pathSize));
    in.read(e.other.data(), static_cast<std::streamsize>(otherSize));
    in.read(e.data.data(), static_cast<std::streamsize>(dataSize));
    events.push_back(std::move(e));
  }
  return events;
}

// Runs a script in a child process with the recorder installed; returns the transcript.
std::string RecordRun(const std::string& dir, const std::string& tmp, const std::string& state,
                      const std::string& script, const std::string& journal) {
  ChildRun child = RunInChild([&](std::string& output) {
    if (::chdir(dir.c_str()) != 0) return 98;
    ::setenv("TMP", tmp.c_str(), 1);
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    Recorder recorder(journal);
    files::SetFileJournal(&recorder);
    std::istringstream in(script);
    std::ostringstream out, err;
    int status = frontends::script::RunScript(in, out, err);
    files::SetFileJournal(nullptr);
    output = out.str() + err.str();
    return status;
  });
  EXPECT_EQ(0, child.status);
  return child.output;
}

std::string FolderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

// A disk as the events leave it: files by number, each with the bytes known to be on the disk and
// the changes made since its last flush; folders with the entries known to be on the disk and the
// changes to them since their last flush.
struct Disk {
  struct Inode {
    std::string durable;
    std::vector<const Event*> pending;  // Wrote and Truncated, in order
  };
  struct Folder {
    std::map<std::string, int> durable;  // name -> inode
    std::vector<const Event*> pending;   // Created, Renamed, Removed, in order
  };
  std::vector<Inode> inodes;
  std::map<std::string, Folder> folders;
  std::map<std::string, int> current;  // path -> inode, as the program sees it
  std::map<const Event*, std::vector<Event>> sectors;

  static constexpr std::int64_t kSector = 512;
  const std::vector<Event>& Sectors(const Event& e) {
    std::vector<Event>& pieces = sectors[&e];
    if (!pieces.empty()) return pieces;
    std::int64_t at = e.offset;
    const std::int64_t end = e.offset + static_cast<std::int64_t>(e.data.size());
    while (at < end) {
      const std::int64_t next = std::min(end, (at / kSector + 1) * kSector);
      Event piece = e;
      piece.offset = at;
      piece.data = e.data.substr(static_cast<std::size_t>(at - e.offset), static_cast<std::size_t>(next - at));
      pieces.push_back(std::move(piece));
      at = next;
    }
    return pieces;
  }

  int Add(const std::string& path, std::string bytes) {
    inodes.push_back(Inode{std::move(bytes), {}});
    int id = static_cast<int>(inodes.size()) - 1;
    current[path] = id;
    folders[FolderOf(path)].durable[path] = id;
    return id;
  }

  static void Apply(std::string& bytes, const Event& e) {
    if (e.kind == Event::Truncated) {
      bytes.resize(static_cast<std::size_t>(e.offset), '\0');
      return;
    }
    auto end = static_cast<std::size_t>(e.offset) + e.data.size();
    if (bytes.size() < end) bytes.resize(end, '\0');
    bytes.replace(static_cast<std::size_t>(e.offset), e.data.size(), e.data);
  }

  void Replay(const Event& e, std::map<const Event*, int>& inodeOf) {
    switch (e.kind) {
      case Event::Created:
        inodes.push_back(Inode{});
        current[e.path] = static_cast<int>(inodes.size()) - 1;
        inodeOf[&e] = current[e.path];
        folders[FolderOf(e.path)].pending.push_back(&e);
        break;
      case Event::Wrote:
        // A write not yet flushed reaches the disk a sector at a time, in any order.
        for (const Event& piece : Sectors(e)) {
          inodes.at(static_cast<std::size_t>(current.at(e.path))).pending.push_back(&piece);
        }
        break;
      case Event::Truncated:
        inodes.at(static_cast<std::size_t>(current.at(e.path))).pending.push_back(&e);
        break;
      case Event::Synced: {
        Inode& inode = inodes.at(static_cast<std::size_t>(current.at(e.path)));
        for (const Event* p : inode.pending) Apply(inode.durable, *p);
        inode.pending.clear();
        break;
      }
      case Event::Renamed:
        inodeOf[&e] = current.at(e.path);
        current[e.other] = current.at(e.path);
        current.erase(e.path);
        folders[FolderOf(e.other)].pending.push_back(&e);
        break;
      case Event::Removed:
        current.erase(e.path);
        folders[FolderOf(e.path)].pending.push_back(&e);
        break;
      case Event::Linked:
        inodeOf[&e] = current.at(e.path);
        current[e.other] = current.at(e.path);
        folders[FolderOf(e.other)].pending.push_back(&e);
        break;
      case Event::SyncedFolder: {
        Folder& f = folders[fs::path(e.path).lexically_normal().string()];
        ApplyFolder(f.durable, f.pending, f.pending.size(), inodeOf);
        f.pending.clear();
        break;
      }
    }
  }

  static void ApplyFolder(std::map<std::string, int>& entries, const std::vector<const Event*>& pending,
                          std::size_t count, const std::map<const Event*, int>& inodeOf) {
    for (std::size_t i = 0; i < count; ++i) {
      const Event& e = *pending[i];
      if (e.kind == Event::Created) entries[e.path] = inodeOf.at(&e);
      if (e.kind == Event::Renamed) {
        entries.erase(e.path);
        entries[e.other] = inodeOf.at(&e);
      }
      if (e.kind == Event::Removed) entries.erase(e.path);
      if (e.kind == Event::Linked) entries[e.other] = inodeOf.at(&e);
    }
  }
};

// Which of the changes not yet flushed survive a cut: the first `keep` of each list, or every one
// but `drop`.
struct Survival {
  std::size_t keep;
  std::size_t drop;  // SIZE_MAX: none dropped
};

std::vector<Survival> Survivals(std::size_t longest) {
  std::vector<Survival> out;
  for (std::size_t k = 0; k <= longest; ++k) out.push_back({k, SIZE_MAX});
  for (std::size_t d = 0; d < longest; ++d) out.push_back({SIZE_MAX, d});
  return out;
}

template <class T>
std::vector<T> Surviving(const std::vector<T>& pending, const Survival& s) {
  std::vector<T> out;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (i < s.keep && i != s.drop) out.push_back(pending[i]);
  }
  return out;
}

struct Outcome {
  int cutPoints = 0;
  int states = 0;
  int oldArchive = 0;
  int newArchive = 0;
  int undone = 0;  // of the old ones: a journal put back by the load
  int damaged = 0;
};

// Puts a simulated state on the real disk: the files of the folders that a load looks into, with
// the archive written over in place when it is still the file it was (a journal names its file by
// identity), every other file made anew, and every file of those folders that the state lacks
// removed.
void PutOnDisk(const std::map<std::string, std::string>& files, const std::string& archive,
               const std::set<std::string>& folders, const std::set<std::string>& keep) {
  for (const std::string& folder : folders) {
    if (!fs::exists(folder)) continue;
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string path = e.path().string();
      if (!files.count(path) && !keep.count(path) && e.is_regular_file()) fs::remove(path);
    }
  }
  for (const auto& [path, bytes] : files) {
    if (!folders.count(FolderOf(path))) continue;
    if (path == archive && fs::exists(path)) {
      FILE* f = std::fopen(path.c_str(), "r+b");
      ASSERT_NE(nullptr, f);
      ASSERT_EQ(bytes.size(), std::fwrite(bytes.data(), 1, bytes.size(), f));
      std::fflush(f);
      ASSERT_EQ(0, ::ftruncate(::fileno(f), static_cast<off_t>(bytes.size())));
      std::fclose(f);
      continue;
    }
    fs::create_directories(FolderOf(path));
    WriteFile(path, bytes);
  }
}

Outcome Simulate(const std::vector<Event>& events, const std::map<std::string, std::string>& before,
                 const std::string& archive, const std::string& oldBytes, const std::string& newBytes,
                 const std::set<std::string>& folders, const std::set<std::string>& keep) {
  Outcome outcome;
  for (std::size_t cut = 0; cut <= events.size(); ++cut) {
    ++outcome.cutPoints;
    Disk disk;
    for (const auto& [path, bytes] : before) disk.Add(path, bytes);
    std::map<const Event*, int> inodeOf;
    for (std::size_t i = 0; i < cut; ++i) disk.Replay(events[i], inodeOf);

    std::size_t longestData = 0, longestFolder = 0;
    for (const auto& inode : disk.inodes) longestData = std::max(longestData, inode.pending.size());
    for (const auto& [name, f] : disk.folders) longestFolder = std::max(longestFolder, f.pending.size());
    for (const Survival& data : Survivals(longestData)) {
      for (const Survival& names : Survivals(longestFolder)) {
        ++outcome.states;
        auto contentOf = [&](int id) {
          const Disk::Inode& inode = disk.inodes.at(static_cast<std::size_t>(id));
          std::string bytes = inode.durable;
          for (const Event* e : Surviving(inode.pending, data)) Disk::Apply(bytes, *e);
          return bytes;
        };
        std::map<std::string, int> entries;
        for (const auto& [folder, f] : disk.folders) {
          std::map<std::string, int> in = f.durable;
          std::vector<const Event*> kept = Surviving(f.pending, names);
          Disk::ApplyFolder(in, kept, kept.size(), inodeOf);
          entries.insert(in.begin(), in.end());
        }
        std::map<std::string, std::string> files;
        for (const auto& [path, id] : entries) files[path] = contentOf(id);
        PutOnDisk(files, archive, folders, keep);
        if (::testing::Test::HasFatalFailure()) return outcome;

        const archive::RecoveryMessage recovery = archive::Recover(archive);
        const std::string now = fs::exists(archive) ? ReadFile(archive) : std::string("<missing>");
        const bool journalLeft = files::HasJournal(archive);
        if (now == oldBytes && !journalLeft) {
          ++outcome.oldArchive;
          if (recovery.kind == archive::RecoveryMessage::Kind::Notice) ++outcome.undone;
          continue;
        }
        if (now == newBytes && !journalLeft) {
          ++outcome.newArchive;
          continue;
        }
        ++outcome.damaged;
        ADD_FAILURE() << "cut after event " << cut << " of " << events.size()
                      << ": the archive is neither old nor new (" << now.size() << " bytes)"
                      << (journalLeft ? ", a journal is left: " + recovery.text : std::string());
      }
    }
  }
  return outcome;
}

struct CutCase {
  const char* name;
  std::string script;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class PowerCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(PowerCut, LeavesTheOldArchiveOrTheNewOne) {
  // The three ways the new archive reaches the archive's path: the temporary file itself linked
  // beside the archive and renamed over it (TMP on the archive's file system), a copy beside it
  // renamed over it (TMP elsewhere), and a copy in place, journaled (the archive has a second hard
  // link). A rename patches the name in place, journaled, whatever the archive's links.
  enum class Way { Linked, Copied, InPlace };
  const bool rename = std::string(GetParam().name) == "rename";
  for (Way way : {Way::Linked, Way::Copied, Way::InPlace}) {
    if (rename && way != Way::InPlace) continue;
    const bool inPlace = way == Way::InPlace;
    const char* wayName = way == Way::Linked   ? "linked and renamed"
                          : way == Way::Copied ? "copied and renamed"
                                               : "in place";
    SCOPED_TRACE(wayName);
    TempDir dir;
    const std::string oldBytes = PackArchive({{"a.bin", Pattern(3000, 1)},
                                              {"b\\c.bin", Pattern(5000, 2)},
                                              {"b\\d.bin", Pattern(7, 3)},
                                              {"b\\" + std::string(100, 'n') + ".bin", Pattern(9, 4)}});
    const std::string archive = dir / "demo.gob";
    WriteFile(archive, oldBytes);
    if (inPlace && !rename) fs::create_hard_link(archive, dir / "link.gob");
    WriteFile(dir / "src/x.txt", Pattern(4000, 4));
    std::string tmp = dir / "tmp";
    std::unique_ptr<TempDir> elsewhere;
    if (way == Way::Copied) {
      struct stat shm {
      }, here{};
      if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
        std::cout << "no second file system for TMP: the copied way is not simulated\n";
        continue;
      }
      ::setenv("TMPDIR", "/dev/shm", 1);
      elsewhere = std::make_unique<TempDir>();
      ::unsetenv("TMPDIR");
      tmp = elsewhere->path();
    }
    fs::create_directories(tmp);
    const std::string state = dir / "state";
    std::string script = GetParam().script;
    for (std::size_t at; (at = script.find("$DIR")) != std::string::npos;) script.replace(at, 4, dir.path());

    const std::map<std::string, std::string> before = {{archive, oldBytes}};
    TempDir scratch;
    std::string transcript = RecordRun(dir.path(), tmp, state, script, scratch / "journal");
    const std::string newBytes = ReadFile(archive);
    ASSERT_NE(oldBytes, newBytes) << transcript;
    ASSERT_EQ("", PackingProblem(newBytes));
    std::vector<Event> events = ReadEvents(scratch / "journal");
    ASSERT_GT(events.size(), 4u);

    // The load looks for the journal beside the archive and in the state folder.
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::set<std::string> folders = {dir.path(), files::StateFolder()};
    const std::set<std::string> keep = {dir / "link.gob"};
    Outcome o = Simulate(events, before, archive, oldBytes, newBytes, folders, keep);
    ::unsetenv("XDG_STATE_HOME");
    std::cout << GetParam().name << ", " << wayName << ": " << events.size() << " recorded changes, " << o.cutPoints
              << " cut points, " << o.states << " disk states: " << o.oldArchive << " old (" << o.undone
              << " of them put back from the journal), " << o.newArchive << " new, " << o.damaged << " damaged\n";
    EXPECT_EQ(0, o.damaged);
    EXPECT_GT(o.oldArchive, 0);
    EXPECT_GT(o.newArchive, 0);
    // Only a write in place has a journal to put back, and some cut always needs it.
    if (inPlace) {
      EXPECT_GT(o.undone, 0);
    } else {
      EXPECT_EQ(0, o.undone);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rewrites, PowerCut,
    ::testing::Values(CutCase{"import",
                              "start demo.gob\nselect 1000 b\nclick 1002\nchoose $DIR/src/x.txt\n"
                              "type 1014 b\nclick 1\n"},
                      CutCase{"delete", "start demo.gob\nselect 1001 a.bin\nclick 1016\n"},
                      // The long name's field begins 12 + 4 * 136 bytes in and ends past the first sector.
                      CutCase{"rename", "start demo.gob\nselect 1000 b\nselect 1001 " + std::string(100, 'n') +
                                            ".bin\nclick 1017\ntype 1014 " + std::string(100, 'm') +
                                            ".bin\nclick 1\n"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// The undo of a deletion, cut at every point: what it writes is recorded from the moment the
// program takes the undo's line, on the disk the deletion left (the archive without the file, and
// beside it what the deletion kept: the old file under a second name, or the journal of its copy in
// place). Each cut leaves the deleted archive or the archive as it was before, whole.
TEST(PowerCutUndo, LeavesTheChangedArchiveOrTheOneBeforeIt) {
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "renamed back");
    TempDir dir;
    const std::string original =
        PackArchive({{"a.bin", Pattern(3000, 1)}, {"b\\c.bin", Pattern(5000, 2)}, {"b\\d.bin", Pattern(700, 3)}});
    const std::string archive = dir / "demo.gob";
    WriteFile(archive, original);
    if (inPlace) fs::create_hard_link(archive, dir / "link.gob");
    const std::string tmp = dir / "tmp";
    fs::create_directories(tmp);
    const std::string state = dir / "state";
    TempDir scratch;
    const std::string script = "start demo.gob\nselect 1001 a.bin\nclick 1016\nmenu 40030\n";

    // The child runs the whole script; what the deletion left is copied aside, and the recording
    // armed, as the undo's line is handed over.
    ChildRun child = RunInChild([&](std::string& output) {
      if (::chdir(dir.path().c_str()) != 0) return 98;
      ::setenv("TMP", tmp.c_str(), 1);
      ::setenv("XDG_STATE_HOME", state.c_str(), 1);
      Recorder recorder(scratch / "journal", false);
      files::SetFileJournal(&recorder);
      MarkedScript lines(script, "menu 40030", [&] {
        fs::create_directories(scratch / "before");
        for (const auto& e : fs::directory_iterator(dir.path())) {
          if (e.is_regular_file() && e.path().filename() != "link.gob") {
            fs::copy_file(e.path(), scratch / ("before/" + e.path().filename().string()));
          }
        }
        recorder.Arm();
      });
      std::istream in(&lines);
      std::ostringstream out, err;
      int status = frontends::script::RunScript(in, out, err);
      files::SetFileJournal(nullptr);
      output = out.str() + err.str();
      return status;
    });
    ASSERT_EQ(0, child.status) << child.output;
    ASSERT_EQ(original, ReadFile(archive)) << child.output;

    std::map<std::string, std::string> before;
    for (const auto& e : fs::directory_iterator(scratch / "before")) {
      before[dir / e.path().filename().string()] = ReadFile(e.path().string());
    }
    const std::string deleted = before.at(archive);
    ASSERT_NE(original, deleted);
    ASSERT_EQ(2u, before.size()) << "the archive and what the deletion kept for the undo";
    std::vector<Event> events = ReadEvents(scratch / "journal");
    ASSERT_GT(events.size(), 2u);

    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    const std::set<std::string> folders = {dir.path(), files::StateFolder()};
    Outcome o = Simulate(events, before, archive, deleted, original, folders, {dir / "link.gob"});
    ::unsetenv("XDG_STATE_HOME");
    std::cout << "undo, " << (inPlace ? "in place" : "renamed back") << ": " << events.size() << " recorded changes, "
              << o.cutPoints << " cut points, " << o.states << " disk states: " << o.oldArchive << " deleted ("
              << o.undone << " of them put back from the journal), " << o.newArchive << " as before, " << o.damaged
              << " damaged\n";
    EXPECT_EQ(0, o.damaged);
    EXPECT_GT(o.oldArchive, 0);
    EXPECT_GT(o.newArchive, 0);
    if (inPlace) {
      EXPECT_GT(o.undone, 0);
    }
  }
}

}  // namespace
