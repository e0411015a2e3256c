#include "program/kept_until_end.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// The list a signal handler reads, which may run on any thread at any moment: a chain of nodes,
// the newest first, each whole before it is linked in by one atomic store. A path taken off is
// only marked; once most of the chain is marked, the live nodes are copied into a new chain that
// replaces the old one whole, and the old chains a handler could still be walking are kept a
// while before they are freed. Listing a path costs the same however many are listed.
struct Node {
  std::unique_ptr<char[]> path;
  bool folder = false;
  std::atomic<bool> gone{false};
  Node* next = nullptr;
};

std::atomic<Node*> Head{nullptr};

struct Book {
  std::vector<std::unique_ptr<Node>> chain;  // the nodes of the current chain, oldest first
  std::unordered_map<std::string, Node*> live;
  std::size_t dead = 0;
  std::deque<std::vector<std::unique_ptr<Node>>> retired;
};

Book& TheBook() {
  static Book book;
  return book;
}
constexpr std::size_t kRetiredKept = 16;

std::unique_ptr<Node> MakeNode(const std::string& path, bool folder, Node* next) {
  auto node = std::make_unique<Node>();
  node->path = std::make_unique<char[]>(path.size() + 1);
  std::memcpy(node->path.get(), path.c_str(), path.size() + 1);
  node->folder = folder;
  node->next = next;
  return node;
}

void Compact() {
  Book& book = TheBook();
  std::vector<std::unique_ptr<Node>> fresh;
  std::unordered_map<std::string, Node*> live;
  Node* head = nullptr;
  for (const std::unique_ptr<Node>& old : book.chain) {
    if (old->gone.load()) continue;
    fresh.push_back(MakeNode(old->path.get(), old->folder, head));
    head = fresh.back().get();
    live[old->path.get()] = head;
  }
  Head.store(head);
  book.retired.push_back(std::move(book.chain));
  if (book.retired.size() > kRetiredKept) book.retired.pop_front();
  book.chain = std::move(fresh);
  book.live = std::move(live);
  book.dead = 0;
}

bool Below(const std::string& path, const std::string& folder) {
  if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  const char c = path[folder.size()];
  return c == '/' || c == '\\';
}

#ifndef _WIN32
void RemoveListed(int signal) {
  // Only unlink and rmdir, which a handler may call: the newest first, so a folder's files go
  // before the folder.
  for (Node* node = Head.load(); node != nullptr; node = node->next) {
    if (node->gone.load()) continue;
    if (node->folder) {
      ::rmdir(node->path.get());
    } else {
      ::unlink(node->path.get());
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
  Book& book = TheBook();
  if (book.live.count(path) != 0) return;
  book.chain.push_back(MakeNode(path, folder, Head.load()));
  Node* node = book.chain.back().get();
  book.live[path] = node;
  Head.store(node);
}

void NoLongerKept(const std::string& path) {
  Book& book = TheBook();
  for (auto it = book.live.begin(); it != book.live.end();) {
    if (it->first == path || Below(it->first, path)) {
      it->second->gone.store(true);
      ++book.dead;
      it = book.live.erase(it);
    } else {
      ++it;
    }
  }
  if (book.dead > book.live.size() + 64) Compact();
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
