// The seam every file service passes through, the same on every system: the fault source a test
// installs, the journal of changes the power-cut tests read, and the names of the calls.
#include "platform/file.h"

namespace platform {

namespace {
FileFaults* Faults = nullptr;
FileJournal* Journal = nullptr;
}  // namespace

void SetFileJournal(FileJournal* journal) { Journal = journal; }
FileJournal* CurrentFileJournal() { return Journal; }

const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::Open: return "open";
    case FileOp::Read: return "read";
    case FileOp::Write: return "write";
    case FileOp::Seek: return "seek";
    case FileOp::Close: return "close";
    case FileOp::Copy: return "copy";
    case FileOp::Delete: return "delete";
    case FileOp::CreateDirectory: return "mkdir";
    case FileOp::Sync: return "sync";
    case FileOp::Truncate: return "truncate";
    case FileOp::Allocate: return "allocate";
    case FileOp::Rename: return "rename";
    case FileOp::Lock: return "lock";
    case FileOp::SyncFolder: return "sync folder";
    case FileOp::Link: return "link";
  }
  return "?";
}

void SetFileFaults(FileFaults* faults) { Faults = faults; }

bool InjectedFailure(FileOp op, const std::string& path) {
  return Faults != nullptr && Faults->ShouldFail(op, path);
}

bool CountingFaults::ShouldFail(FileOp op, const std::string& path) {
  ++calls_;
  if (calls_ != failAt_) return false;
  failed_ = std::string(FileOpName(op)) + " of " + path;
  return true;
}

}  // namespace platform
