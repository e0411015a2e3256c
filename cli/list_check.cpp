// list and check: reading the archive, writing nothing.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/catalogue.h"
#include "archive/check.h"
#include "archive/display_text.h"
#include "archive/format.h"
#include "cli/commands.h"
#include "cli/selection.h"
#include "cli/session.h"
#include "cli/status.h"
#include "files/file.h"

namespace cli {

namespace {

constexpr std::size_t kRecordsPerRead = 4096;
constexpr std::size_t kOutputFlush = 1 << 20;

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

  std::vector<unsigned char> chunk(std::min<std::size_t>(kRecordsPerRead, static_cast<std::size_t>(count) + 1) *
                                   kRecordSize);
  out.reserve(kOutputFlush + 1024);
  char numbers[32];
  for (std::int64_t done = 0; done < count;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(chunk.size() / kRecordSize, count - done));
    if (file.Read(chunk.data(), n * kRecordSize) != n * kRecordSize) {
      Say(path + ": Bad index");
      return kNothingDone;
    }
    for (std::size_t r = 0; r < n; ++r) {
      const unsigned char* record = chunk.data() + r * kRecordSize;
      const char* field = reinterpret_cast<const char*>(record + 8);
      const void* zero = std::memchr(field, 0, kNameSize);
      const std::string_view name(field, zero == nullptr ? kNameSize : static_cast<const char*>(zero) - field);
      if (filtered && !selector.Matches(name)) continue;
      if (arguments.json) {
        out += anyListed ? ",\n" : "\n";
        anyListed = true;
        AppendJsonEntry(out, name, ReadLE32(record + 4), ReadLE32(record));
        continue;
      }
      anyListed = true;
      if (arguments.longListing) {
        const int written = std::snprintf(numbers, sizeof numbers, "%d %d ", ReadLE32(record + 4), ReadLE32(record));
        out.append(numbers, static_cast<std::size_t>(written));
      }
      AppendDisplayText(out, name);
      out += '\n';
    }
    done += static_cast<std::int64_t>(n);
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
  const std::int64_t size = file.Size();
  FileByteSource bytes(file);
  const std::vector<std::string> problems = CheckArchive(bytes, size);
  std::string out;
  for (const std::string& line : problems) {
    AppendDisplayText(out, line);
    out += '\n';
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return problems.empty() ? kDone : kPartlyDone;
}

}  // namespace cli
