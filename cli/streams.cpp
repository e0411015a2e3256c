#include "cli/streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/format.h"
#include "cli/commands.h"
#include "cli/status.h"
#include "cli/system.h"
#include "files/file_services.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cli {

namespace {

// An archive's offsets are signed 32-bit numbers: no archive is larger, so no stream is read past it.
constexpr std::int64_t kLargestArchive = 0x7FFFFFFF;
constexpr std::size_t kPiece = std::size_t{1} << 20;

// A path that names a pipe or a device rather than a file (as /dev/stdin does in a pipeline):
// read through once, as standard input is.
bool IsStream(const std::string& path) {
  if (path == "-") return true;
#ifdef _WIN32
  return false;
#else
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 &&
         (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode) || S_ISSOCK(info.st_mode));
#endif
}

bool IsTerminal(int descriptor) {
#ifdef _WIN32
  return _isatty(descriptor) != 0;
#else
  return ::isatty(descriptor) != 0;
#endif
}

// The temporary file that holds the stream's archive, removed at the end of the command.
class Spool {
 public:
  ~Spool() {
    file_.Close();
    if (!name_.empty()) files::RemoveFile(name_);
  }
  bool Create(const std::string& shown) {
    ClearSystemError();
    file_ = files::CreateTemporaryFile(name_, "stream.gob");
    if (!file_.IsOpen()) {
      Say(About(shown, "cannot create a temporary file in " + files::TemporaryDirectory(), LastSystemError()));
      return false;
    }
    return true;
  }
  const std::string& name() const { return name_; }
  files::File& file() { return file_; }

 private:
  std::string name_;
  files::File file_;
};

// Reads the archive from in into the spool; false after the message.
bool ReadIn(std::FILE* in, const std::string& shown, Spool& spool) {
  std::vector<char> buffer(kPiece);
  std::int64_t total = 0;
  for (;;) {
    errno = 0;
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
    if (n > 0) {
      total += static_cast<std::int64_t>(n);
      if (total > kLargestArchive) {
        Say(About(shown, "not read", "larger than a GOB archive can be (2 GiB)"));
        return false;
      }
      ClearSystemError();
      if (!spool.file().Write(buffer.data(), n)) {
        Say(About(shown, "cannot keep it in " + files::TemporaryDirectory(), LastSystemError()));
        return false;
      }
    }
    if (n < buffer.size()) break;
  }
  if (std::ferror(in)) {
    Say(About(shown, "cannot read", errno != 0 ? std::strerror(errno) : ""));
    return false;
  }
  spool.file().Close();
  return true;
}

// Copies the spool's archive to standard output; main says so when standard output fails.
void WriteOut(const std::string& name) {
  BinaryStandardOutput();
  files::File file(name, files::File::Mode::Read);
  std::vector<char> buffer(kPiece);
  for (;;) {
    const std::size_t n = file.Read(buffer.data(), buffer.size());
    if (n > 0 && std::fwrite(buffer.data(), 1, n, stdout) != n) return;
    if (n < buffer.size()) return;
  }
}

}  // namespace

bool RunOnStream(Arguments& arguments, int& status) {
  const std::string& command = arguments.command;
  const bool reads = command == "list" || command == "extract" || command == "check";
  if (arguments.archive != "-" && !(reads && IsStream(arguments.archive))) return false;
  const std::string shown = arguments.archive == "-" ? (reads ? "standard input" : "standard output")
                                                     : arguments.archive;
  status = kNothingDone;
  if (command == "add" || command == "delete" || command == "rename") {
    Say(About("-", "not changed", command + " changes an archive in its file; give the archive's path"));
    return true;
  }
  if (command == "new") {
    if (IsTerminal(1)) {
      Say(About(shown, "not written", "it is a terminal"));
      return true;
    }
    BinaryStandardOutput();
    unsigned char start[archive::kIndexStart];
    archive::EncodeArchiveStart(start, 0);
    std::fwrite(start, 1, sizeof start, stdout);
    status = kDone;
    return true;
  }
  // An archive is no text for a person to type or read, as tar refuses one from or to a terminal.
  if (arguments.archive == "-" && !arguments.dryRun && IsTerminal(reads ? 0 : 1)) {
    Say(About(shown, reads ? "not read" : "not written", "it is a terminal"));
    return true;
  }
  Spool spool;
  if (!spool.Create(shown)) return true;
  ShowArchiveAs(spool.name(), shown);
  if (reads) {
    std::FILE* in = stdin;
    std::FILE* opened = nullptr;
    if (arguments.archive == "-") {
#ifdef _WIN32
      _setmode(_fileno(stdin), _O_BINARY);
#endif
    } else {
      opened = std::fopen(arguments.archive.c_str(), "rb");
      if (opened == nullptr) {
        Say(About(shown, "cannot open", std::strerror(errno)));
        return true;
      }
      in = opened;
    }
    const bool read = ReadIn(in, shown, spool);
    if (opened != nullptr) std::fclose(opened);
    if (!read) return true;
    arguments.archive = spool.name();
    if (command == "list") status = List(arguments);
    if (command == "extract") status = Extract(arguments);
    if (command == "check") status = Check(arguments);
    return true;
  }
  // create -: the archive is made whole in the spool, over the empty file made for it, then sent.
  spool.file().Close();
  arguments.archive = spool.name();
  arguments.force = true;
  arguments.namesToStandardError = true;
  status = Create(arguments);
  if (status != kNothingDone && !arguments.dryRun) WriteOut(spool.name());
  return true;
}

}  // namespace cli
