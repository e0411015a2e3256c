#include "platform/runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/replace.h"

namespace {

void CopyOut(char* out, const std::string& text) {
  if (out == nullptr) return;
  std::size_t n = std::min<std::size_t>(text.size(), 255);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists) {
  if (existing == nullptr || target == nullptr) return FALSE;
  if (files::InjectedFailure(files::FileOp::Copy, target)) return FALSE;
  files::File in(existing, files::File::Mode::Read);
  if (!in.IsOpen()) return FALSE;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
  int fd = ::open(target, flags, 0666);
  if (fd < 0) return FALSE;
  files::File out = files::File::Adopt(fd, target);
  // Copying a file onto itself would truncate the only copy first.
  if (files::StateOf(in).inode == files::StateOf(out).inode &&
      files::StateOf(in).device == files::StateOf(out).device) {
    return FALSE;
  }
  // The target is written over from its start and cut to the new size last: its blocks are
  // reused rather than freed and allocated again, and a target that cannot be opened stays whole.
  // A copy that fails part-way still cuts the target where the copy stopped, so what remains is
  // a beginning of the new contents and never new bytes followed by stale ones.
  std::int64_t copied = 0;
  bool ok = files::CopyFileRange(in, 0, std::max<std::int64_t>(in.Size(), 0), out, copied) ==
            files::RangeCopy::Copied;
  if (!out.Truncate(copied)) ok = false;
  if (!out.Close()) ok = false;
  return ok ? TRUE : FALSE;
}

BOOL DeleteFileA(LPCSTR path) { return path != nullptr && files::RemoveFile(path) ? TRUE : FALSE; }

BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES*) {
  if (path == nullptr || files::InjectedFailure(files::FileOp::CreateDirectory, path)) {
    return FALSE;
  }
  return ::mkdir(path, 0777) == 0 ? TRUE : FALSE;
}

char* _getcwd(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return nullptr;
  return ::getcwd(buffer, static_cast<std::size_t>(size));
}

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
  std::string p = path ? path : "";
  std::size_t slash = p.rfind('/');
  std::string folder = slash == std::string::npos ? "" : p.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  std::size_t dot = last.rfind('.');
  CopyOut(drive, "");
  CopyOut(dir, folder);
  CopyOut(fname, dot == std::string::npos ? last : last.substr(0, dot));
  CopyOut(ext, dot == std::string::npos ? "" : last.substr(dot));
}
