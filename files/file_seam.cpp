// What the file layer is on every system: the seam every file service passes through (the fault
// source a test installs, the journal of changes the power-cut tests read, the names of the calls),
// the count of open files, and a File's moves.
#include "files/file.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "files/file_internal.h"
#include "files/journal.h"

namespace files {

namespace {
// Both pointers are borrowed: nothing here deletes them, so whoever installs an object keeps it
// alive until another or null replaces it.
FileFaults* Faults = nullptr;
FileJournal* Journal = nullptr;
}  // namespace

void SetFileJournal(FileJournal* journal) { Journal = journal; }
FileJournal* CurrentFileJournal() { return Journal; }

const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::Open:
      return "open";
    case FileOp::Read:
      return "read";
    case FileOp::Write:
      return "write";
    case FileOp::Seek:
      return "seek";
    case FileOp::Close:
      return "close";
    case FileOp::Copy:
      return "copy";
    case FileOp::Delete:
      return "delete";
    case FileOp::CreateDirectory:
      return "mkdir";
    case FileOp::Sync:
      return "sync";
    case FileOp::Truncate:
      return "truncate";
    case FileOp::Allocate:
      return "allocate";
    case FileOp::Rename:
      return "rename";
    case FileOp::Lock:
      return "lock";
    case FileOp::SyncFolder:
      return "sync folder";
    case FileOp::Link:
      return "link";
  }
  // Reached only by a value outside the cases above; without a default, a compiler that checks
  // enum switches can point out an operation left unnamed.
  return "?";
}

void SetFileFaults(FileFaults* faults) { Faults = faults; }

bool InjectedFailure(FileOp op, const std::string& path) { return Faults != nullptr && Faults->ShouldFail(op, path); }

// Fails a single call, the one that brings the count to failAt_: with failAt_ at 3, the call that
// makes it 3 fails and the next, at 4, passes again.
bool CountingFaults::ShouldFail(FileOp op, const std::string& path) {
  ++calls_;
  if (calls_ != failAt_) return false;
  failed_ = std::string(FileOpName(op)) + " of " + path;
  return true;
}

namespace {
LockWaitSettings lockWaitSettings;
BusyLock lastBusyLock;
}  // namespace

void SetLockWaitSettings(LockWaitSettings settings) { lockWaitSettings = std::move(settings); }
const LockWaitSettings& CurrentLockWaitSettings() { return lockWaitSettings; }
BusyLock LastBusyLock() { return lastBusyLock; }
void ForgetBusyLock() { lastBusyLock = {}; }

namespace internal {

LockWaiter::LockWaiter(const std::string& path, bool holderChanging, std::chrono::milliseconds timeout)
    : path_(path), changing_(holderChanging), start_(std::chrono::steady_clock::now()) {
  // A configured limit of zero or more overrides the caller's timeout, and zero gives up at the
  // first refusal; a negative one leaves the timeout in force.
  deadline_ = start_ + (lockWaitSettings.limit.count() >= 0 ? lockWaitSettings.limit : timeout);
}

LockWaiter::~LockWaiter() {
  if (asked_ && lockWaitSettings.ended) lockWaitSettings.ended();
}

bool LockWaiter::KeepWaiting() {
  const auto now = std::chrono::steady_clock::now();
  asked_ = asked_ || static_cast<bool>(lockWaitSettings.cancelled);
  // Asked before the deadline is looked at, so even a wait with no time left calls it once.
  const bool cancelled = lockWaitSettings.cancelled && lockWaitSettings.cancelled(path_, changing_);
  if (now >= deadline_ || cancelled) {
    lastBusyLock = {path_, changing_};
    return false;
  }
  // A wait whose deadline comes within the first second never gets here, and told_ keeps the
  // notice to one per wait.
  if (!told_ && now - start_ >= std::chrono::seconds(1)) {
    told_ = true;
    if (lockWaitSettings.waiting) lockWaitSettings.waiting(path_, changing_);
  }
  return true;
}

int openFiles = 0;

std::vector<int>& HeldLocks() {
  static std::vector<int> held;
  return held;
}

void ForgetHeldLock(int fd) {
  auto& held = HeldLocks();
  // Descriptor numbers are reused, so an entry left behind would make a later file look like a
  // held lock. A number not in the list changes nothing.
  held.erase(std::remove(held.begin(), held.end(), fd), held.end());
}

namespace {

// A number as the program writes one into a name: decimal digits without a leading zero, so that
// a name the program could not have made is not taken for one of its own.
bool Written(std::string_view digits, std::size_t most) {
  // Refusing a leading zero also refuses "0" itself, which leaves 0 free to mean that the name is
  // not one of the program's.
  if (digits.empty() || digits.size() > most || digits[0] == '0') return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// With the suffix ".tmp", "123-45.tmp" gives 123, while "0123-45.tmp", "123.tmp" and "1-2-3.tmp"
// give 0.
std::uint64_t MakerOfName(std::string_view rest, std::string_view suffix) {
  // The size is compared first because the subtraction after it would wrap for a rest shorter than
  // the suffix.
  if (rest.size() <= suffix.size() || rest.substr(rest.size() - suffix.size()) != suffix) return 0;
  rest.remove_suffix(suffix.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || !Written(rest.substr(0, dash), 10) || !Written(rest.substr(dash + 1), 20)) {
    return 0;
  }
  std::uint64_t pid = 0;
  // Cannot overflow: Written let through at most ten digits.
  for (char c : rest.substr(0, dash)) pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
  return pid;
}

}  // namespace internal

int OpenFileCount() { return internal::openFiles; }

// The source is left with -1, so the descriptor has one owner; openFiles stays as it is, since the
// same file is still open.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      failed_(other.failed_),
      atEnd_(other.atEnd_),
      openedSize_(other.openedSize_),
      path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed before it is overwritten, or it would leak; without the
    // self-check this would close the very file being moved.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    failed_ = other.failed_;
    atEnd_ = other.atEnd_;
    openedSize_ = other.openedSize_;
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() { Close(); }

File File::Adopt(int fd, const std::string& path) {
  File file;
  file.path_ = path;
  // A negative descriptor gives a File that is not open but still carries its path, and it is not
  // counted.
  if (fd >= 0) {
    file.fd_ = fd;
    ++internal::openFiles;
  }
  return file;
}

namespace internal {

std::string FolderNamedByTmp(bool (*exists)(const std::string&)) {
  const char* tmp = std::getenv("TMP");
  if (tmp == nullptr) return {};
  std::string value = tmp;
  // The value is tried as it stands first, so a folder with quotes in its real name is still
  // found; only then are all quotes dropped and the result checked again.
  if (exists(value)) return value;
  value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
  return exists(value) ? value : std::string();
}

}  // namespace internal

}  // namespace files
