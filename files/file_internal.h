// Between the file layer's shared part (file_seam.cpp) and each system's own file.cpp and
// file_services.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace files::internal {

// How many files are open right now, kept by every open and close of File.
extern int openFiles;

// The descriptors of the writers' locks this process holds, kept by each system's FileLock, so
// that a part of the program can tell that its own command holds the lock already.
std::vector<int>& HeldLocks();
void ForgetHeldLock(int fd);

// The process id in the name of a file the program made, whose name after its prefix is rest:
// "PID-N" and then suffix, both numbers as the program writes them; 0 for any other name.
std::uint64_t MakerOfName(std::string_view rest, std::string_view suffix);

#ifndef _WIN32
// Gives the file open at to what the file open at from (a descriptor of any kind, O_PATH too)
// carries beyond its bytes: its access control list and, with attributes, every extended attribute
// this user may read. False when any of it could not be given: the caller then keeps the old file.
bool CopyAccess(int from, int to, bool attributes);
#endif

// One wait for a lock another program holds on path, by the settings of SetLockWaitSettings:
// asked after each refusal whether to try again; tells the wait's front end after a second, and
// keeps what it waited for when it gives up.
class LockWaiter {
 public:
  LockWaiter(const std::string& path, bool holderChanging, std::chrono::milliseconds timeout);
  ~LockWaiter();
  LockWaiter(const LockWaiter&) = delete;
  LockWaiter& operator=(const LockWaiter&) = delete;
  bool KeepWaiting();

 private:
  std::string path_;
  bool changing_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point deadline_;
  bool told_ = false;
  bool asked_ = false;
};

// The folder TMP names, with or without its double quotes, when exists finds it; empty otherwise.
std::string FolderNamedByTmp(bool (*exists)(const std::string&));

}  // namespace files::internal
