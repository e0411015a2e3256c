// The leftovers of killed runs on Windows: the same names as elsewhere, a process looked for with
// OpenProcess, the owner taken from the file's security descriptor.
#include "files/leftovers.h"

#include <windows.h>

#include "files/windows/long_paths.h"
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "files/file.h"
#include "files/file_internal.h"
#include "files/file_services.h"
#include "files/journal.h"

namespace files {

namespace {

// The process that made a file whose name, after its prefix, is rest; 0 for a name of no such form.
DWORD MakerOf(std::string_view rest, std::string_view suffix) {
  const std::uint64_t pid = internal::MakerOfName(rest, suffix);
  return pid <= 0xFFFFFFFFull ? static_cast<DWORD>(pid) : 0;
}

// A process id names no process once the process has ended and its last handle is closed; one
// that has ended while somebody still holds a handle to it has ended too. One this user may not
// look at is somebody's, and this process's own files are in use by it.
bool Ended(DWORD pid) {
  if (pid == 0 || pid == GetCurrentProcessId()) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// The SIDs a file this process makes may have as its owner: the user's, and the token's default
// owner (the Administrators group, for an administrator's elevated process).
class Owners {
 public:
  Owners() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    Take(token, TokenUser, user_);
    Take(token, TokenOwner, owner_);
    CloseHandle(token);
  }

  bool Owns(const std::string& path) const {
    DWORD size = 0;
    ::files::long_paths::GetFileSecurityLong(path.c_str(), OWNER_SECURITY_INFORMATION, nullptr, 0, &size);
    if (size == 0) return false;
    std::vector<char> descriptor(size);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!::files::long_paths::GetFileSecurityLong(path.c_str(), OWNER_SECURITY_INFORMATION, descriptor.data(), size,
                                                  &size) ||
        !GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || owner == nullptr) {
      return false;
    }
    return Same(owner, user_, true) || Same(owner, owner_, false);
  }

 private:
  static void Take(HANDLE token, TOKEN_INFORMATION_CLASS what, std::vector<char>& out) {
    DWORD size = 0;
    GetTokenInformation(token, what, nullptr, 0, &size);
    if (size == 0) return;
    out.resize(size);
    if (!GetTokenInformation(token, what, out.data(), size, &size)) out.clear();
  }
  static bool Same(PSID owner, const std::vector<char>& taken, bool isUser) {
    if (taken.empty()) return false;
    PSID sid = isUser ? reinterpret_cast<const TOKEN_USER*>(taken.data())->User.Sid
                      : reinterpret_cast<const TOKEN_OWNER*>(taken.data())->Owner;
    return sid != nullptr && EqualSid(owner, sid);
  }

  std::vector<char> user_, owner_;
};

// Removes from folder each ordinary file of this user named prefix + "PID-N" + suffix whose
// process has ended. A link (a reparse point) of that form is no file the program made, and stays.
void RemoveFrom(const std::string& folder, const std::string& prefix, std::string_view suffix, const Owners& owners) {
  WIN32_FIND_DATAA found;
  HANDLE listing = ::files::long_paths::FindFirstFileLong(JoinPath(folder, prefix + "*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return;
  do {
    const std::string_view name = found.cFileName;
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    if ((found.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
      continue;
    }
    if (!Ended(MakerOf(name.substr(prefix.size()), suffix))) continue;
    const std::string path = JoinPath(folder, name);
    if (!owners.Owns(path)) continue;
    // A replace gives its new file the archive's attributes just before the move, read-only
    // among them, which would keep it from being removed.
    const bool readOnly = (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly)
      ::files::long_paths::SetFileAttributesLong(path.c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    if (!RemoveFile(path) && readOnly)
      ::files::long_paths::SetFileAttributesLong(path.c_str(), found.dwFileAttributes);
  } while (::files::long_paths::FindNextFileLong(listing, &found));
  FindClose(listing);
}

// A temporary file's label for a file name, as the temporary file's maker writes it.
std::string Label(std::string name) {
  if (name.size() > 100) name.resize(100);
  for (char& c : name) {
    if (std::strchr("\\/:*?\"<>|", c) != nullptr || static_cast<unsigned char>(c) < 32) c = '_';
  }
  return name;
}

}  // namespace

void RemoveLeftovers(const std::string& archivePath) {
  const Owners owners;
  // The replace puts its new file beside the archive that a link leads to, with that one's name.
  const std::string resolved = ResolvedPath(archivePath);
  const std::size_t slash = resolved.find_last_of("\\/");
  std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  const std::string folder = ParentFolder(resolved);
  if (base.size() > 100) base.resize(100);
  if (!base.empty()) RemoveFrom(folder, "." + base + ".parcelscope-", ".new", owners);
  // What a replace kept of an archive it replaced, for an undo, beside the archive or, for a kept
  // journal, in the state folder: the journal's names with the run's number for their "journal".
  for (const std::string& prefix : {KeptPrefixBeside(resolved), KeptPrefixInStateFolder(resolved)}) {
    const std::size_t end = prefix.find_last_of("\\/");
    if (!prefix.empty() && end != std::string::npos && end + 1 < prefix.size()) {
      RemoveFrom(prefix.substr(0, end), prefix.substr(end + 1), ".undo", owners);
    }
  }

  // The rewrite names its temporary file for the archive as it was named to it: the part after the
  // last slash, which on Windows may be the whole path, backslashes and drive and all; the file's
  // own name is taken as well.
  const std::size_t given = archivePath.rfind('/');
  const std::string named = Label(given == std::string::npos ? archivePath : archivePath.substr(given + 1));
  const std::size_t own = archivePath.find_last_of("\\/:");
  const std::string ownName = Label(own == std::string::npos ? archivePath : archivePath.substr(own + 1));
  const std::string temporary = TemporaryDirectory();
  if (!named.empty()) RemoveFrom(temporary, "parcelscope-" + named + "-", ".tmp", owners);
  if (!ownName.empty() && ownName != named) RemoveFrom(temporary, "parcelscope-" + ownName + "-", ".tmp", owners);
}

}  // namespace files
