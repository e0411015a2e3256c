// list and check: reading the archive, writing nothing.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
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
  AppendDisplayText(shown, name);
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

// A listing reads the index straight through instead of building a Catalogue: it needs no lookup,
// and a listing of a large archive is what scripts do most.
int List(const Arguments& arguments) {
  const std::string& path = arguments.archive;
  platform::File file;
  if (!OpenForReading(path, file)) return kNothingDone;
  FileByteSource source(file);
  std::int32_t count = 0;
  if (const auto failure = commands::ReadFailure(ReadArchiveHeader(source, count), path)) {
    SayAbout(path, *failure);
    return kNothingDone;
  }
  // The whole index must be there before a line is printed: a listing is complete or not given.
  const std::int64_t size = file.Size();
  if (count < 0 || (count > 0 && size < PackedDataStart(count))) {
    Say(path + ": Bad index");
    return kNothingDone;
  }

  const bool filtered = !arguments.operands.empty();
  const NameSelector selector(filtered ? arguments.operands.front() : std::string(), arguments.recursive);
  bool anyListed = false;
  std::string out;
  if (arguments.json) out += "[";

  out.reserve(kOutputFlush + 1024);
  IndexBlocks blocks(source, count);
  while (blocks.Next()) {
    if (blocks.cutShort()) {
      Say(path + ": Bad index");
      return kNothingDone;
    }
    for (std::size_t r = 0; r < blocks.size(); ++r) {
      const unsigned char* record = blocks[r];
      const std::string_view name = RecordName(record);
      if (filtered && !selector.Matches(name)) continue;
      if (arguments.json) {
        out += anyListed ? ",\n" : "\n";
        anyListed = true;
        AppendJsonEntry(out, name, RecordLength(record), RecordOffset(record));
        continue;
      }
      anyListed = true;
      if (arguments.longListing) AppendNumbers(out, RecordLength(record), RecordOffset(record));
      AppendDisplayText(out, name);
      out += '\n';
    }
    if (out.size() >= kOutputFlush) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  // The top level always exists; any other directory exists only through its entries.
  if (filtered && !anyListed && selector.IsPattern()) {
    Say(NothingSelected(arguments.operands.front(), path));
    return kNothingDone;
  }
  if (filtered && !anyListed && !selector.directory().empty()) {
    Say("no directory " + DisplayText(selector.directory()) + " in " + path);
    return kNothingDone;
  }
  if (arguments.json) out += anyListed ? "\n]\n" : "]\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kDone;
}

int Check(const Arguments& arguments) {
  const std::string& path = arguments.archive;
  platform::File file;
  if (!OpenForReading(path, file)) return kNothingDone;
  // Written as the lines come, a piece at a time: a hostile file may have millions to say.
  std::string out;
  const bool problems = CheckArchive(file, [&out](const std::string& line) {
    AppendDisplayText(out, line);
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
