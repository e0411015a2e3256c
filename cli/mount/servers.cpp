// The threads that take the kernel's requests from the FUSE device and answer them.
#include "cli/mount/mounted.h"

#include <linux/fuse.h>
#include <poll.h>

#include <cstdlib>
#include <thread>

namespace cli::mount {

namespace {

// The kernel's requests, answered by a few threads, one of them at a time reading the device.
// A request that finds a thread of this process asleep on the device has to wake it, and the
// program that asked pays for that wake (on a virtual machine, more than the answer costs): a
// program that opens and reads many small files one after another sends its next request within
// microseconds of an answer. So the thread that reads the device, once it has answered, keeps
// looking for the next request a short while before it sleeps, and the others wait their turn
// apart from the device. A request that may take long (a read or write of the archive's bytes, a
// write-back) is answered after the device has been handed to the next thread, so that the
// quick ones do not wait for it.
constexpr auto kLookAgain = std::chrono::microseconds(200);
constexpr int kServers = 8;

class Servers {
 public:
  explicit Servers(fuse_session* se) : se_(se), fd_(fuse_session_fd(se)) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }

  void Run() {
    std::vector<std::thread> others;
    for (int i = 1; i < kServers; ++i) others.emplace_back([this] { Serve(); });
    Serve();
    for (std::thread& t : others) t.join();
  }

 private:
  void Serve() {
    fuse_buf buf{};
    std::unique_lock lock(mutex_);
    for (;;) {
      turn_.wait(lock, [&] { return ended_ || !reading_; });
      if (ended_) break;
      reading_ = true;
      lock.unlock();
      bool more = true;
      for (;;) {
        if (Receive(buf) <= 0) {
          more = false;
          break;
        }
        if (Quick(buf)) {
          fuse_session_process_buf(se_, &buf);
          continue;
        }
        {
          std::lock_guard guard(mutex_);
          reading_ = false;
        }
        turn_.notify_one();
        fuse_session_process_buf(se_, &buf);
        break;
      }
      lock.lock();
      if (!more) {
        ended_ = true;
        reading_ = false;
        turn_.notify_all();
        break;
      }
    }
    lock.unlock();
    std::free(buf.mem);
  }

  // The next request into buf: its size, or 0 once the session has ended.
  int Receive(fuse_buf& buf) {
    const auto until = Clock::now() + kLookAgain;
    for (;;) {
      const int got = fuse_session_receive_buf(se_, &buf);
      if (fuse_session_exited(se_)) return 0;
      if (got != -EAGAIN && got != -EINTR) return got;
      if (Clock::now() >= until) break;
    }
    for (;;) {
      // A signal that ends the session may come to another thread: the wait is cut short now and
      // then to see.
      pollfd device{fd_, POLLIN, 0};
      ::poll(&device, 1, 250);
      const int got = fuse_session_receive_buf(se_, &buf);
      if (fuse_session_exited(se_)) return 0;
      if (got != -EAGAIN && got != -EINTR) return got;
    }
  }

  // The requests that are answered from the tree alone, at once.
  static bool Quick(const fuse_buf& buf) {
    if ((buf.flags & FUSE_BUF_IS_FD) != 0 || buf.size < sizeof(fuse_in_header)) return false;
    fuse_in_header header;
    std::memcpy(&header, buf.mem, sizeof header);
    switch (header.opcode) {
      case FUSE_LOOKUP:
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_GETATTR:
      case FUSE_OPEN:
      case FUSE_RELEASE:
      case FUSE_FLUSH:
      case FUSE_OPENDIR:
      case FUSE_READDIR:
      case FUSE_READDIRPLUS:
      case FUSE_RELEASEDIR:
      case FUSE_STATFS:
      case FUSE_INTERRUPT:
        return true;
      default:
        return false;
    }
  }

  fuse_session* se_;
  int fd_;
  std::mutex mutex_;
  std::condition_variable turn_;
  bool reading_ = false;
  bool ended_ = false;
};

}  // namespace

void ServeRequests(fuse_session* se) { Servers(se).Run(); }

}  // namespace cli::mount
