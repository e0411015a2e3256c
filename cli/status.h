// What a command tells its caller: messages on standard error, and how much of the work was done.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// The exit statuses a script can rely on.
constexpr int kDone = 0;
constexpr int kPartlyDone = 1;   // some names refused, or check found problems
constexpr int kNothingDone = 2;  // bad usage, an archive that cannot be read, every name refused

// "parcelscope-cli: MESSAGE" on standard error, its control characters escaped as TerminalText
// escapes them.
void Say(std::string_view message);

// The form of every message about the archive: "ARCHIVE: WHAT", and ": REASON" after it where
// there is one (the system's words where a system call failed).
std::string About(std::string_view archive, std::string_view what, std::string_view reason = {});

// From now on About names the archive at path as shown: a stream's temporary file by the stream.
void ShowArchiveAs(const std::string& path, const std::string& shown);

// The words for an archive that another program writes: a reader cannot read it, a writer has
// not changed it.
constexpr char kInUseReason[] = "in use by another program";
// The same, with whether that program is reading or changing the archive where the wait for its
// lock that just gave up found out.
std::string InUseReason();

// Text for a terminal: every control character (below 0x20, 0x7F, and U+0080 to U+009F in UTF-8)
// written as tar writes it, "\n", "\t" and the like for the usual ones and octal ("\033") for the
// others, so that a name can neither break a line in two nor send the terminal a command.
// Everything else stays as it is, backslashes included: they are the stored names' separators.
std::string TerminalText(std::string_view shown);
// Appends a stored name as the listing shows it (DisplayText), escaped as TerminalText escapes it.
void AppendTerminalText(std::string& out, std::string_view stored);

// A message of one sentence with the system's reason for the failure it reports after it
// ("Unable to read x: No such file or directory"); as it is when there is no reason.
std::string WithReason(std::string message, const std::string& reason);

// Counts what a command did and refused, and turns that into its exit status.
struct Tally {
  long done = 0;
  long refused = 0;
  void Refuse(std::string_view message) {
    Say(message);
    ++refused;
  }
  int Status() const { return refused == 0 ? kDone : done > 0 ? kPartlyDone : kNothingDone; }
};

// Refusals held back to be said where they happened among the lines -v and -n print: each comes
// before the line that was next when it was held.
struct HeldRefusals {
  std::vector<std::pair<std::size_t, std::string>> held;
  void Hold(Tally& tally, std::size_t before, std::string text) {
    held.emplace_back(before, std::move(text));
    ++tally.refused;
  }
  // The lines on out (standard output unless told) when shown, the refusals among them on
  // standard error.
  void SayAmong(const std::vector<std::string>& lines, bool shown, std::FILE* out = stdout) const;
};

}  // namespace cli
