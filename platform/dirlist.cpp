/*
 * Fills a dialog's list box and label from a folder, and turns the selected entry back into a
 * piece of a path. DlgDirListA opens the folder, reads it whole into a Listing and makes it the
 * current directory before it touches any control, so an earlier failure shows nothing half done.
 * Folders get brackets on the way in, and DlgDirSelectExA goes by those brackets alone on the way
 * out.
 */
#include "platform/dirlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/file.h"

namespace {

// Longest full path accepted, without its NUL: getcwd gets 256 bytes and fails when the path needs
// more.
constexpr std::size_t kMaxText = 255;

// An open descriptor that is closed on every path.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

struct Listing {
  std::vector<std::string> folders;
  std::vector<std::string> files;
};

// Reads the folder behind fd; the descriptor stays open for the caller.
bool ReadFolder(int fd, UINT type, Listing& out) {
  // closedir also closes the descriptor given to fdopendir, so the stream gets a duplicate and fd
  // stays usable for fstatat here and fchdir in the caller.
  int copy = ::dup(fd);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return false;
  }
  while (dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    bool folder = e->d_type == DT_DIR;
    bool regular = e->d_type == DT_REG;
    // Some file systems report no type, and a link's entry does not tell what it points to, so
    // both are looked up. A dangling link fails the lookup and is left out.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      // A link to a folder is entered like the folder itself.
      struct stat info {};
      if (::fstatat(fd, name, &info, 0) != 0) continue;
      folder = S_ISDIR(info.st_mode);
      regular = S_ISREG(info.st_mode);
    }
    if (folder && (type & DDL_DIRECTORY)) out.folders.push_back(name);
    if (regular && !(type & DDL_EXCLUSIVE)) out.files.push_back(name);
  }
  ::closedir(dir);
  return true;
}

}  // namespace

int DlgDirListA(HWND dialog, LPSTR path, int listId, int staticId, UINT type) {
  if (dialog == nullptr || path == nullptr) return 0;
  std::string wanted = *path ? path : ".";
  if (files::InjectedFailure(files::FileOp::Open, wanted)) return 0;

  Descriptor folder(::open(wanted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0) return 0;
  Listing listing;
  if (!ReadFolder(folder.fd, type, listing)) return 0;

  // The folder is entered before its full path is known, so the way back is kept open.
  Descriptor previous(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (previous.fd < 0 || ::fchdir(folder.fd) != 0) return 0;
  char full[kMaxText + 1];
  if (::getcwd(full, sizeof full) == nullptr) {
    if (::fchdir(previous.fd) != 0) {
      // Nowhere better to go: the folder is entered but not shown, and the listing reports failure.
    }
    return 0;
  }

  HWND list = GetDlgItem(dialog, listId);
  if (list != nullptr) {
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // ReadFolder drops "..", so the parent is added here, whatever type says; the root has none.
    if (std::strcmp(full, "/") != 0) {
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("[..]"));
    }
    for (const std::string& name : listing.folders) {
      std::string item = "[" + name + "]";
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    for (const std::string& name : listing.files) {
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
  }
  if (staticId != 0) SetDlgItemTextA(dialog, staticId, full);
  return 1;
}

BOOL DlgDirSelectExA(HWND dialog, LPSTR out, int size, int listId) {
  if (out == nullptr || size <= 0) return FALSE;
  out[0] = '\0';
  HWND list = GetDlgItem(dialog, listId);
  if (list == nullptr) return FALSE;
  LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) return FALSE;
  LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(selected), 0);
  if (length == LB_ERR) return FALSE;
  // One byte more than the text, for the NUL that LB_GETTEXT writes; the resize below drops it
  // again.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));

  bool folder = text.size() >= 2 && text.front() == '[' && text.back() == ']';
  std::string piece = folder ? text.substr(1, text.size() - 2) + "/" : text;
  // "[src]" has become "src/"; with size 4 only "src" fits before the NUL, and the result is still
  // TRUE.
  std::size_t n = std::min(piece.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(out, piece.data(), n);
  out[n] = '\0';
  return folder ? TRUE : FALSE;
}
