// The helpers of fixtures.h that need nothing of the system beyond files: archives byte by byte,
// reading and writing files, transcripts. Both the Linux tests and the tests built for Windows use
// this file.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/fixtures.h"

#include "files/journal.h"

namespace fs = std::filesystem;

namespace testing_support {

// Builds GOB archives as byte strings and takes them apart again, so tests can check the program's
// files against a separate account of the layout. A 16-byte header is followed by 136-byte records
// and then the data, with numbers stored as 32 bits, lowest byte first: 20 becomes 14 00 00 00 in
// hex. PackArchive writes that layout, ParseArchive reads it and tolerates bad entries, and
// PackingProblem accepts only archives without gaps. The file helpers throw on failure, so a
// broken setup stops the test.
std::string Le32(std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A name of 128 characters or more fills the field and has no terminator. A shorter one gets a
// zero and then the filler: "a.txt" takes 5 + 1 bytes and leaves 122, where a test can place junk
// that readers must ignore.
std::string Record(std::int32_t offset, std::int32_t length, const std::string& name, char filler) {
  std::string field = name.substr(0, 128);
  if (field.size() < 128) {
    field += '\0';
    field.resize(128, filler);
  }
  return Le32(offset) + Le32(length) + field;
}

std::string PackArchive(const std::vector<TestEntry>& entries) {
  std::string index;
  std::string data;
  // Data starts right after the index. With two entries of 10 and 5 bytes, the offsets are 16 +
  // 272 = 288 and 298.
  auto offset = static_cast<std::int32_t>(16 + 136 * entries.size());
  for (const TestEntry& e : entries) {
    index += Record(offset, static_cast<std::int32_t>(e.data.size()), e.name);
    offset += static_cast<std::int32_t>(e.data.size());
    data += e.data;
  }
  return std::string("GOB ") + Le32(20) + Le32(12) + Le32(static_cast<std::int32_t>(entries.size())) + index + data;
}

// The same seed always gives the same bytes, and a shorter pattern is the beginning of a longer
// one. The arithmetic wraps at 32 bits, and the output comes from bits 16 to 23 because the low
// bits of such a generator repeat quickly.
std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((x >> 16) & 0xFF);
  }
  return s;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  // The error code overload returns false instead of throwing when the path cannot be examined. A
  // link to a missing file also counts as not existing.
  return fs::exists(path, ec);
}

namespace {
std::int32_t At(const std::string& b, std::size_t i) {
  std::uint32_t v = 0;
  // Goes from the highest byte down, and the unsigned cast keeps bytes above 127 from spreading
  // their sign. Callers must make sure that four bytes exist at i.
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(b[i + static_cast<std::size_t>(k)]);
  return static_cast<std::int32_t>(v);
}
}  // namespace

std::vector<ParsedEntry> ParseArchive(const std::string& b) {
  if (b.size() < 16) throw std::runtime_error("archive shorter than 16 bytes");
  std::int32_t n = At(b, 12);
  // The sign is tested first, because a negative count would turn into a huge size in the cast.
  if (n < 0 || b.size() < 16 + 136 * static_cast<std::size_t>(n)) throw std::runtime_error("bad index");
  std::vector<ParsedEntry> out;
  for (std::int32_t i = 0; i < n; ++i) {
    std::size_t r = 16 + 136 * static_cast<std::size_t>(i);
    ParsedEntry e;
    e.offset = At(b, r);
    e.length = At(b, r + 4);
    e.rawName = b.substr(r + 8, 128);
    // The length is capped at 128 for names without a terminator, while rawName keeps the whole
    // field with whatever follows the zero.
    e.name = std::string(e.rawName.c_str(), strnlen(e.rawName.data(), 128));
    // An entry whose range leaves the file is still returned, with its numbers but empty data, so
    // tests can look at damaged archives.
    if (e.offset >= 0 && e.length >= 0 &&
        static_cast<std::size_t>(e.offset) + static_cast<std::size_t>(e.length) <= b.size()) {
      e.data = b.substr(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.length));
    }
    out.push_back(e);
  }
  return out;
}

std::string PackingProblem(const std::string& b) {
  if (b.size() < 16) return "shorter than 16 bytes";
  if (b.compare(0, 4, "GOB ") != 0) return "magic is not \"GOB \"";
  if (At(b, 4) != 20) return "version is not 20";
  if (At(b, 8) != 12) return "indexOffset is not 12";
  std::int32_t n = At(b, 12);
  if (n < 0) return "negative entryCount";
  std::size_t expected = 16 + 136 * static_cast<std::size_t>(n);
  if (b.size() < expected) return "index runs past the end";
  for (std::int32_t i = 0; i < n; ++i) {
    std::size_t r = 16 + 136 * static_cast<std::size_t>(i);
    // Each entry must begin where the one before it ended. A single entry of 10 bytes belongs at
    // 152, and the file must then be 162 bytes long.
    if (static_cast<std::size_t>(At(b, r)) != expected) {
      return "record " + std::to_string(i) + " has dataOffset " + std::to_string(At(b, r)) + ", packed would be " +
             std::to_string(expected);
    }
    expected += static_cast<std::size_t>(At(b, r + 4));
  }
  if (b.size() != expected) {
    return "file is " + std::to_string(b.size()) + " bytes, packed would be " + std::to_string(expected);
  }
  return "";
}

std::string KeptArchiveBytes(const std::string& kept, const std::string& archive) {
  const std::string bytes = ReadFile(kept);
  // The kept file is either a plain copy, returned whole, or a journal. The length 7 is given
  // explicitly so that the zero byte takes part in the comparison.
  if (bytes.rfind(std::string("PSJRNL\0", 7), 0) != 0) return bytes;
  files::File journal(kept, files::File::Mode::Read);
  std::int64_t offset = 0, length = 0;
  // The journal is read against the archive's present state. If it yields no contents, the marker
  // text makes a comparison fail with a readable message.
  if (!files::JournaledContents(journal, files::StateOfPath(archive), offset, length)) return "<no kept archive>";
  return bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
}

std::vector<std::string> TranscriptLines(const std::string& transcript, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

}  // namespace testing_support
