// parcelscope-cli COMMAND ARCHIVE ...: the archive engine for scripts and batch jobs.
#include <cstdio>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/status.h"
#include "cli/system.h"
#include "files/file_services.h"

int main(int argc, char** argv) {
  platform::KeepFileSizeLimitFromKilling();
  cli::ConsoleSpeaksUtf8();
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
  int status = cli::kNothingDone;
  if (arguments.command == "list") status = cli::List(arguments);
  if (arguments.command == "extract") status = cli::Extract(arguments);
  if (arguments.command == "create") status = cli::Create(arguments);
  if (arguments.command == "add") status = cli::Add(arguments);
  if (arguments.command == "delete") status = cli::Delete(arguments);
  if (arguments.command == "rename") status = cli::Rename(arguments);
  if (arguments.command == "new") status = cli::New(arguments);
  if (arguments.command == "check") status = cli::Check(arguments);
  // Output cut short (a full disk, a closed pipe) must not pass for a complete listing.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    cli::Say("cannot write to standard output");
    return status == cli::kDone ? cli::kPartlyDone : status;
  }
  return status;
}
