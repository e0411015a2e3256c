// Where the journals of a file are, beside it and in the state folder, and what they, their notes
// and the journals kept for an undo are called.
#include "files/journal.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "files/file_services.h"
#include "files/journal_internal.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace files {

namespace {

// A short, fixed name for a long path, so that a journal's name always fits a folder entry.
std::string Hash(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char out[17];
  static const char digits[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i) {
    out[i] = digits[h & 15];
    h >>= 4;
  }
  out[16] = '\0';
  return out;
}

std::string Hex(std::uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), digits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return out;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

unsigned long ProcessNumber() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

// A journal's name without its "journal": what every kept file of its file begins with.
std::string WithoutJournalWord(const std::string& journal) {
  static const std::string word = "journal";
  if (journal.size() < word.size() || journal.compare(journal.size() - word.size(), word.size(), word) != 0) {
    return journal;
  }
  return journal.substr(0, journal.size() - word.size());
}

}  // namespace

std::string JournalBeside(const std::string& path) {
  std::string base = BaseName(path);
  // A folder entry holds 255 bytes: a long name is shortened, and made unique again by its hash.
  if (base.size() > 200) base = base.substr(0, 100) + "-" + Hash(base);
  return JoinPath(ParentFolder(path), "." + base + ".parcelscope-journal");
}

std::string JournalInStateFolder(const std::string& path) {
  const std::string state = StateFolder();
  if (state.empty()) return {};
  std::string base = BaseName(path);
  if (base.size() > 100) base.resize(100);
  return JoinPath(state, base + "-" + Hash(path) + ".parcelscope-journal");
}

std::string JournalNoteFor(std::uint64_t device, std::uint64_t inode) {
  const std::string state = StateFolder();
  if (state.empty()) return {};
  return JoinPath(state, "file-" + Hex(device) + "-" + Hex(inode) + ".parcelscope-journal-note");
}

std::string TornJournalName(const std::string& journal) { return journal + "-torn"; }

std::string KeptJournalName(const std::string& journal) {
  // Random, not counted: the process number is anyone's to see, and a file put at the next name
  // beforehand would take the undo away.
  static std::random_device source;
  const std::uint64_t number = (static_cast<std::uint64_t>(source()) << 32) ^ source();
  return WithoutJournalWord(journal) + std::to_string(ProcessNumber()) + "-" + std::to_string(number) + ".undo";
}

std::string KeptPrefixBeside(const std::string& path) { return WithoutJournalWord(JournalBeside(path)); }

std::string KeptPrefixInStateFolder(const std::string& path) {
  const std::string journal = JournalInStateFolder(path);
  return journal.empty() ? std::string() : WithoutJournalWord(journal);
}

}  // namespace files

namespace files::internal {

std::vector<std::string> JournalPlaces(const std::string& path) {
  std::vector<std::string> places;
  const std::string beside = JournalBeside(path);
  const bool besideKeeps = KeepsAcrossPowerCut(ParentFolder(path));
  if (besideKeeps) places.push_back(beside);
  if (!UsableStateFolder(true).empty()) places.push_back(JournalInStateFolder(path));
  if (!besideKeeps) places.push_back(beside);
  return places;
}

std::string ReadNote(const FileState& state, bool& present) {
  present = false;
  if (!state.known || UsableStateFolder(false).empty()) return {};
  const std::string bytes =
      ReadOwnNote(JournalNoteFor(state.device, state.inode), sizeof kNoteMagic + kMaxPath, present);
  if (bytes.size() <= sizeof kNoteMagic || bytes.compare(0, sizeof kNoteMagic, kNoteMagic, sizeof kNoteMagic) != 0) {
    return {};
  }
  return bytes.substr(sizeof kNoteMagic);
}

void WriteNote(const std::string& note, const std::string& journal) {
  if (note.empty()) return;
  RemoveOwnNote(note);
  WriteOwnNote(note, std::string(kNoteMagic, sizeof kNoteMagic) + journal);
}

std::vector<std::string> JournalCandidates(const std::string& resolved, const FileState& state, bool& noted,
                                           std::string* byNote) {
  std::vector<std::string> names{JournalBeside(resolved)};
  if (!UsableStateFolder(false).empty()) names.push_back(JournalInStateFolder(resolved));
  const std::string fromNote = ReadNote(state, noted);
  if (!fromNote.empty() && std::find(names.begin(), names.end(), fromNote) == names.end()) {
    names.push_back(fromNote);
    if (byNote != nullptr) *byNote = fromNote;
  }
  return names;
}

}  // namespace files::internal
