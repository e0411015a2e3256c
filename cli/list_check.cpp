// list and check: reading the archive, writing nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/archive_file.h"
#include "archive/catalogue.h"
#include "archive/check.h"
#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/index_scan.h"
#include "cli/commands.h"
#include "cli/selection.h"
#include "cli/session.h"
#include "cli/status.h"
#include "files/file.h"

namespace cli {

namespace {

constexpr std::size_t kOutputFlush = 1 << 20;

// Decimal digits two at a time from a table, written straight where they go. A number is cut into
// groups of four digits first, so that no digit waits on a chain of divisions through all the
// others: a long listing's numbers were most of its time through printf, and still the larger part
// of it through to_chars.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

char* WritePair(char* out, std::uint32_t v) {
  std::memcpy(out, kDigitPairs + 2 * v, 2);
  return out + 2;
}

// v < 10000, without leading zeros.
char* WriteUpToFour(char* out, std::uint32_t v) {
  if (v < 100) {
    if (v >= 10) return WritePair(out, v);
    *out = static_cast<char>('0' + v);
    return out + 1;
  }
  const std::uint32_t high = v / 100;
  if (high >= 10) {
    out = WritePair(out, high);
  } else {
    *out++ = static_cast<char>('0' + high);
  }
  return WritePair(out, v - high * 100);
}

// v < 10000, with its leading zeros.
char* WriteFour(char* out, std::uint32_t v) {
  const std::uint32_t high = v / 100;
  return WritePair(WritePair(out, high), v - high * 100);
}

// value as printf's %d writes it; out has room for 11 characters ("-2147483648").
char* WriteDecimal(char* out, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    v = 0u - v;
  }
  if (v < 10000) return WriteUpToFour(out, v);
  if (v < 100000000) {
    const std::uint32_t high = v / 10000;
    return WriteFour(WriteUpToFour(out, high), v - high * 10000);
  }
  const std::uint32_t top = v / 100000000;
  const std::uint32_t rest = v - top * 100000000;
  const std::uint32_t high = rest / 10000;
  return WriteFour(WriteFour(WriteUpToFour(out, top), high), rest - high * 10000);
}

// The numbers of a line of list -l, the length and the offset, each followed by a blank, appended
// at once.
void AppendNumbers(std::string& out, std::int32_t length, std::int32_t offset) {
  char text[24];
  char* end = WriteDecimal(text, length);
  *end++ = ' ';
  end = WriteDecimal(end, offset);
  *end++ = ' ';
  out.append(text, end);
}

// One entry of list --json: {"name": ..., "length": ..., "offset": ...}, the name as the listing
// shows it, escaped where JSON asks.
void AppendJsonEntry(std::string& out, std::string_view name, std::int32_t length, std::int32_t offset) {
  std::string shown;
  archive::AppendDisplayText(shown, name);
  out += "{\"name\": \"";
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += "\", \"length\": " + std::to_string(length) + ", \"offset\": " + std::to_string(offset) + "}";
}

}  // namespace

namespace {

// list with operands: the entries they name, found in one scan of the index as extract finds them,
// printed in index order each once; an operand that names nothing is refused on its own.
int ListNamed(const Arguments& arguments) {
  archive::NameScan scan;
  std::vector<std::int32_t> wanted;
  files::FileState state;
  Tally tally;
  if (!ScanNamed(arguments, scan, wanted, state, tally)) return kNothingDone;
  // The kept entries are in index order; the operands' order does not matter to a listing.
  std::sort(wanted.begin(), wanted.end());
  const std::vector<archive::CatalogueEntry>& entries = scan.kept().entries;
  std::string out;
  if (arguments.json) out += "[";
  for (std::size_t k = 0; k < wanted.size(); ++k) {
    const archive::CatalogueEntry& e = entries[static_cast<std::size_t>(wanted[k])];
    if (arguments.json) {
      out += k > 0 ? ",\n" : "\n";
      AppendJsonEntry(out, e.Name(), e.dataLength, e.dataOffset);
      continue;
    }
    if (arguments.longListing) AppendNumbers(out, e.dataLength, e.dataOffset);
    AppendTerminalText(out, e.Name());
    out += '\n';
  }
  if (arguments.json) out += wanted.empty() ? "]\n" : "\n]\n";
  tally.done = static_cast<long>(wanted.size());
  // A listing of nothing but the refusals is nothing done.
  if (wanted.empty() && tally.refused > 0) return kNothingDone;
  std::fwrite(out.data(), 1, out.size(), stdout);
  return tally.refused == 0 ? kDone : kPartlyDone;
}

// The archive's header from source, its count into count; false after the message when it cannot
// be read.
bool ReadHeaderOf(const std::string& path, archive::FileByteSource& source, std::int32_t& count) {
  const auto failure = decisions::ReadFailure(archive::ReadArchiveHeader(source, count), path);
  if (failure) SayAbout(path, *failure);
  return !failure;
}

// list --complete: what a shell offers for the word typed, as it offers the files of a folder:
// each entry of the typed word's directory whose name begins with the rest of it, "DIR/" for a
// directory below, with / for \ and the names as the listing shows them. The index is read
// straight through and only the names that begin with the word are looked at further, so that
// completing a word costs little more than reading the index, however large the archive.
int Complete(const Arguments& arguments) {
  const std::string& path = arguments.archive;
  files::File file;
  if (!OpenForReading(path, file)) return kNothingDone;
  archive::FileByteSource source(file);
  std::int32_t count = 0;
  if (!ReadHeaderOf(path, source, count)) return kNothingDone;
  const std::string typed = arguments.operands.empty() ? std::string() : arguments.operands.front();
  // The word as stored: '/' for '\', and UTF-8 also in its Windows-1252 spelling.
  const std::string asTyped = CommandLineName(typed);
  const std::string asStored = archive::StoredText(asTyped);
  std::unordered_set<std::string> offered;
  std::string out;
  archive::IndexBlocks blocks(source, count);
  while (blocks.Next()) {
    for (std::size_t r = 0; r < blocks.size(); ++r) {
      const std::string_view name = archive::RecordName(blocks[r]);
      std::size_t matched = 0;
      if (name.compare(0, asTyped.size(), asTyped) == 0) {
        matched = asTyped.size();
      } else if (asStored != asTyped && name.compare(0, asStored.size(), asStored) == 0) {
        matched = asStored.size();
      } else {
        continue;
      }
      const std::size_t slash = name.find('\\', matched);
      if (slash == std::string_view::npos && arguments.completeDirectories) continue;
      std::string shown = archive::DisplayText(slash == std::string_view::npos ? name : name.substr(0, slash + 1));
      std::replace(shown.begin(), shown.end(), '\\', '/');
      if (!offered.insert(shown).second) continue;
      out += shown;
      out += '\n';
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kDone;
}

}  // namespace

// A listing reads the index straight through instead of building a Catalogue: it needs no lookup,
// and a listing of a large archive is what scripts do most.
int List(const Arguments& arguments) {
  if (arguments.complete || arguments.completeDirectories) return Complete(arguments);
  if (!arguments.operands.empty() || arguments.listedNone) return ListNamed(arguments);
  const std::string& path = arguments.archive;
  files::File file;
  if (!OpenForReading(path, file)) return kNothingDone;
  archive::FileByteSource source(file);
  std::int32_t count = 0;
  if (!ReadHeaderOf(path, source, count)) return kNothingDone;
  // The whole index must be there before a line is printed: a listing is complete or not given.
  const std::int64_t size = file.Size();
  if (count < 0 || (count > 0 && size < archive::PackedDataStart(count))) {
    Say(About(path, "Bad index"));
    return kNothingDone;
  }

  std::string out;
  if (arguments.json) out += "[";
  bool anyListed = false;
  out.reserve(kOutputFlush + 1024);
  archive::IndexBlocks blocks(source, count);
  while (blocks.Next()) {
    if (blocks.cutShort()) {
      Say(About(path, "Bad index"));
      return kNothingDone;
    }
    for (std::size_t r = 0; r < blocks.size(); ++r) {
      const unsigned char* record = blocks[r];
      const std::string_view name = archive::RecordName(record);
      if (arguments.json) {
        out += anyListed ? ",\n" : "\n";
        anyListed = true;
        AppendJsonEntry(out, name, archive::RecordLength(record), archive::RecordOffset(record));
      } else {
        anyListed = true;
        if (arguments.longListing) AppendNumbers(out, archive::RecordLength(record), archive::RecordOffset(record));
        AppendTerminalText(out, name);
        out += '\n';
      }
    }
    if (out.size() >= kOutputFlush) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  if (arguments.json) out += anyListed ? "\n]\n" : "]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kDone;
}

int Check(const Arguments& arguments) {
  const std::string& path = arguments.archive;
  files::File file;
  if (!OpenForReading(path, file)) return kNothingDone;
  // Written as the lines come, a piece at a time: a hostile file may have millions to say.
  std::string out;
  const bool problems = archive::CheckArchive(file, [&out](const std::string& line) {
    AppendTerminalText(out, line);
    out += '\n';
    if (out.size() >= (std::size_t{1} << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  });
  std::fwrite(out.data(), 1, out.size(), stdout);
  return problems ? kPartlyDone : kDone;
}

}  // namespace cli
