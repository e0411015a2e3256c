// parcelscope-cli COMMAND ARCHIVE ...: the archive engine for scripts and batch jobs.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/status.h"
#include "cli/streams.h"
#include "cli/system.h"
#include "files/file_services.h"
#include "files/journal.h"
#ifdef PARCELSCOPE_MOUNT
#include <string_view>

#include "cli/mount/mount.h"
#endif

int main(int argc, char** argv) {
  files::KeepFileSizeLimitFromKilling();
  cli::ConsoleSpeaksUtf8();
#ifdef PARCELSCOPE_MOUNT
  // mount reads its own command line, and runs until its folder is unmounted.
  if (argc >= 2 && std::string_view(argv[1]) == "mount") return cli::Mount(argc, argv);
  if (argc == 3 && std::string_view(argv[1]) == "help" && std::string_view(argv[2]) == "mount") {
    std::fputs(cli::MountHelp().c_str(), stdout);
    return cli::kDone;
  }
#endif
  cli::Arguments arguments;
  std::string error;
  switch (cli::ParseArguments(argc, argv, arguments, error)) {
    case cli::Parsed::Run:
      break;
    case cli::Parsed::Shown:
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? cli::kDone : cli::kPartlyDone;
    case cli::Parsed::Refused:
      cli::Say(error);
      return cli::kNothingDone;
  }
  // A wait for another program's lock is said once it has lasted a second, and lasts no longer
  // than --wait gives.
  files::LockWaitSettings waiting;
  waiting.limit = std::chrono::milliseconds(arguments.waitMilliseconds);
  waiting.waiting = [](const std::string& path, bool changing) {
    cli::Say(cli::About(path, "waiting",
                        "another program is " + std::string(changing ? "changing" : "reading") +
                            " it (--wait SECONDS to give up sooner)"));
  };
  files::SetLockWaitSettings(waiting);
  int status = cli::kNothingDone;
  if (cli::RunOnStream(arguments, status)) {
  } else if (arguments.command == "list") status = cli::List(arguments);
  else if (arguments.command == "extract") status = cli::Extract(arguments);
  else if (arguments.command == "create") status = cli::Create(arguments);
  else if (arguments.command == "add") status = cli::Add(arguments);
  else if (arguments.command == "delete") status = cli::Delete(arguments);
  else if (arguments.command == "rename") status = cli::Rename(arguments);
  else if (arguments.command == "new") status = cli::New(arguments);
  else if (arguments.command == "check") status = cli::Check(arguments);
  // Output cut short (a full disk, a closed pipe) must not pass for a complete listing.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno;
    cli::Say(
        cli::About(arguments.archive, "cannot write to standard output", error != 0 ? std::strerror(error) : ""));
    // Where the output was the whole of the work, none of it was done; a change to the archive
    // was still made.
    const bool outputOnly = arguments.command == "list" || arguments.command == "check" ||
                            (arguments.command == "extract" && arguments.toStandardOutput) ||
                            arguments.namesToStandardError || arguments.dryRun;
    if (outputOnly) return cli::kNothingDone;
    return status == cli::kDone ? cli::kPartlyDone : status;
  }
  return status;
}
