#include "program/leftovers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace {

struct Kept {
  std::string path;
  bool folder;
};

// The list as the main thread keeps it, in the order the paths were listed (a folder before what
// it holds).
std::vector<Kept>& List() {
  static std::vector<Kept> list;
  return list;
}

// What a signal handler reads: a copy of the list in plain memory, never changed once published. A
// handler may run on any thread at any moment, so the list it sees is swapped in whole; the copies
// it could still be reading are kept a while before they are freed.
struct Snapshot {
  std::vector<std::unique_ptr<char[]>> paths;
  std::vector<char> folder;
};
std::atomic<const Snapshot*> Published{nullptr};
std::vector<std::unique_ptr<Snapshot>>& Retired() {
  static std::vector<std::unique_ptr<Snapshot>> retired;
  return retired;
}
constexpr std::size_t kRetiredKept = 16;

void Publish() {
  auto next = std::make_unique<Snapshot>();
  for (const Kept& k : List()) {
    auto copy = std::make_unique<char[]>(k.path.size() + 1);
    std::memcpy(copy.get(), k.path.c_str(), k.path.size() + 1);
    next->paths.push_back(std::move(copy));
    next->folder.push_back(k.folder ? 1 : 0);
  }
  Published.store(next.get());
  Retired().push_back(std::move(next));
  if (Retired().size() > kRetiredKept) Retired().erase(Retired().begin());
}

bool Below(const std::string& path, const std::string& folder) {
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  const char c = path[folder.size()];
  return c == '/' || c == '\\';
}

#ifndef _WIN32
void RemoveListed(int signal) {
  // Only unlink and rmdir, which a handler may call: the last listed first, so a folder's files go
  // before the folder.
  if (const Snapshot* s = Published.load()) {
    for (std::size_t i = s->paths.size(); i-- > 0;) {
      if (s->folder[i] != 0) {
        ::rmdir(s->paths[i].get());
      } else {
        ::unlink(s->paths[i].get());
      }
    }
  }
  // The signal then ends the process as it would have without the handler.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(signal, &plain, nullptr);
  ::raise(signal);
}
#endif

}  // namespace

void KeepUntilEnd(const std::string& path, bool folder) {
  std::vector<Kept>& list = List();
  if (std::any_of(list.begin(), list.end(), [&](const Kept& k) { return k.path == path; })) return;
  list.push_back({path, folder});
  Publish();
}

void NoLongerKept(const std::string& path) {
  std::vector<Kept>& list = List();
  const std::size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const Kept& k) { return k.path == path || Below(k.path, path); }),
             list.end());
  if (list.size() != before) Publish();
}

void RemoveLeftoversOnSignals() {
#ifndef _WIN32
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = RemoveListed;
    sigemptyset(&handler.sa_mask);
    ::sigaction(signal, &handler, nullptr);
  }
#endif
}
