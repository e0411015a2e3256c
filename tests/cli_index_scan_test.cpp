// parcelscope-cli list, check and extract on an archive whose index a reader must read exactly
// right, as a process: what they print, write and return is the same whatever way they read it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/cli_fixture.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace cli_tests;

namespace {

// An archive whose index holds what a reader of it must get exactly right: twins but for case, a file
// that is also a directory, names of 128 bytes (no zero after them) and of 127, a directory in
// Windows-1252, a negative length at the lowest offset there is, and data that run past the end.
// list, check and extract read it straight from the index; what they print, write and return is
// the same whatever way they read it.
const std::string kName128 = "long\\" + std::string(123, 'n');
const std::string kName127 = "long\\" + std::string(122, 'm');
// The layout is the header with the count, 16 bytes, then ten records of 136 bytes, then the data
// of the entries one after another. The tests below hold the resulting numbers as literals: the
// data start at 16 + 136 * 10 = 1376 and the file ends at 1395. Adding, removing or reordering an
// entry therefore changes the offsets, the entry numbers and the file size they expect.
std::string TrickyArchive() {
  // In both numbers -1 marks a value to be worked out, so a record with a stored offset of -1
  // cannot be asked for here.
  struct Raw {
    std::string name;
    std::string data;
    std::int32_t offset = -1;  // -1: laid after the ones before
    std::int32_t length = -1;  // -1: the data's own
  };
  // The last two entries carry no data of their own. The offset of past\end.bin, 1395, is exactly
  // the size of the file, and with its length the end comes to 2147485042, more than a signed
  // 32-bit number can hold. A reader that adds the two in 32 bits would get a wrong end.
  const std::vector<Raw> raws = {
      {"Dir\\Twin.txt", "one"},
      {"dir\\twin.TXT", "two"},
      {"sounds", "file"},
      {"sounds\\x.wav", "xx"},
      {kName128, "L"},
      {kName127, "M"},
      {"caf\xE9\\menu.txt", "menu"},
      {"top.txt", "T"},
      {"neg.bin", "", INT32_MIN, -5},
      {"past\\end.bin", "", 1395, INT32_MAX},
  };
  std::string index = std::string("GOB ") + Le32(20) + Le32(12) + Le32(static_cast<std::int32_t>(raws.size()));
  std::string data;
  // The first byte after the index, 1376 for ten records, is where the first entry's data go.
  auto at = static_cast<std::int32_t>(16 + 136 * raws.size());
  for (const Raw& r : raws) {
    // An entry that gives its own offset also keeps its length as it stands, which is how the -5
    // of neg.bin gets into the record. Without an offset, a negative length is replaced by the
    // size of the data, so Dir\Twin.txt gets 3.
    const auto length = r.length >= 0 || r.offset != -1 ? r.length : static_cast<std::int32_t>(r.data.size());
    index += Record(r.offset != -1 ? r.offset : at, length, r.name);
    data += r.data;
    // The position has to move by the same number of bytes as were just appended, or later offsets
    // would point at the wrong data: 1376, then 1379 and 1382 after two entries of 3 bytes.
    at += static_cast<std::int32_t>(r.data.size());
  }
  return index + data;
}

// The -l lines give length, offset and name, in that order. The check is expected to number
// entries from 0 and to report a pair at the place of its first member, so the twins 0 and 1 come
// before the clash of 2 and 3. Its status is 1 when it finds problems, while a list that cannot
// read the index ends with 2.
TEST(CliIndexScan, ListingsAndChecksOfATrickyIndex) {
  const std::string tricky = TrickyArchive();
  // The count says 3 but one record follows: the file holds 16 + 136 = 152 bytes where 16 + 3 *
  // 136 = 424 are needed. The one record is whole, and list must still print nothing of it.
  const std::string cutIndex = std::string("GOB ") + Le32(20) + Le32(12) + Le32(3) + Record(0, 0, "only");
  // Sets the archive's bytes on a case that is otherwise written as a short list, so that the
  // optional fields in between need not be spelled out. The case is taken by value and may be
  // changed freely.
  auto on = [](Case c, std::string archive) {
    c.archive = std::move(archive);
    return c;
  };
  RunCases({
      on({"-l of every entry, negative numbers and the largest ones too",
          {"list", "-l", "A.gob"},
          "3 1376 Dir\\Twin.txt\n3 1379 dir\\twin.TXT\n4 1382 sounds\n2 1386 sounds\\x.wav\n1 1388 " + kName128 +
              "\n1 1389 " + kName127 +
              "\n4 1390 caf\xC3\xA9\\menu.txt\n1 1394 top.txt\n-5 -2147483648 neg.bin\n"
              "2147483647 1395 past\\end.bin\n",
          "",
          0},
         tricky),
      on({"a directory of case twins, typed in a third spelling",
          {"list", "A.gob", "DIR"},
          "Dir\\Twin.txt\ndir\\twin.TXT\n",
          "",
          0},
         tricky),
      on({"-l of a directory whose names fill their fields",
          {"list", "A.gob", "-l", "long/"},
          "1 1388 " + kName128 + "\n1 1389 " + kName127 + "\n",
          "",
          0},
         tricky),
      on({"a directory stored in Windows-1252, typed in UTF-8",
          {"list", "A.gob", "caf\xC3\xA9"},
          "caf\xC3\xA9\\menu.txt\n",
          "",
          0},
         tricky),
      on({"the top level holds the file that is also a directory",
          {"list", "--no-recursion", "A.gob", "<root>"},
          "sounds\ntop.txt\nneg.bin\n",
          "",
          0},
         tricky),
      on({"a file names its entry", {"list", "A.gob", "sounds/x.wav"}, "sounds\\x.wav\n", "", 0}, tricky),
      on({"every problem, in index order",
          {"check", "A.gob"},
          "entry 0 (Dir\\Twin.txt) and entry 1 (dir\\twin.TXT): names equal but for case\n"
          "entry 2 (sounds) and entry 3 (sounds\\x.wav): sounds is both a file and a directory\n"
          "entry 4 (" +
              kName128 +
              "): the name has no terminating zero\n"
              "entry 8 (neg.bin): a negative offset or length (offset -2147483648, length -5)\n"
              "entry 9 (past\\end.bin): its data (offset 1395, length 2147483647) run past the end of the file (1395 "
              "bytes)\n",
          "",
          1},
         tricky),
      on({"-l of numbers of every width, each side of where their digits are grouped",
          {"list", "-l", "A.gob"},
          "0 9 a\n10 99 b\n100 999 c\n9999 10000 d\n99999 999999 e\n9999999 99999999 f\n100000000 999999999 g\n"
          "1000000000 -1 h\n-10000 -100000000 i\n",
          "",
          0},
         [] {
           // The pairs are length and offset, in the order the listing prints them. They sit on
           // both sides of a change in width, such as 9999 and 10000, or 99999999 and 100000000,
           // and the last pair does the same for negative numbers. The offsets point nowhere in
           // this small file, which does not matter to a listing that reads the index alone.
           const std::vector<std::pair<std::int32_t, std::int32_t>> numbers = {
               {0, 9},
               {10, 99},
               {100, 999},
               {9999, 10000},
               {99999, 999999},
               {9999999, 99999999},
               {100000000, 999999999},
               {1000000000, -1},
               {-10000, -100000000},
           };
           const auto count = static_cast<std::int32_t>(numbers.size());
           std::string bytes = std::string("GOB ") + Le32(20) + Le32(12) + Le32(count);
           char name = 'a';
           // Record takes the offset first, the reverse of the pair. The names run from a to i,
           // one letter for each of the nine records.
           for (const auto& [length, offset] : numbers) bytes += Record(offset, length, std::string(1, name++));
           return bytes;
         }()),
      on({"-l of an index cut short prints no line of it", {"list", "-l", "A.gob"}, "", Err("A.gob: Bad index"), 2},
         cutIndex),
      on({"a check of an index cut short",
          {"check", "A.gob"},
          "the index of 3 entries needs 424 bytes, but the file holds 152\nthe index ends after 1 of its 3 records\n",
          "",
          1},
         cutIndex),
  });
}

// The status is 0 when everything named was written, 1 when something was written and something
// refused, and 2 when nothing was. The twins end up in out/Dir and out/dir, two separate folders,
// so the test needs a file system that tells case apart.
TEST(CliIndexScan, ExtractingNamedEntriesOfATrickyIndex) {
  const std::string tricky = TrickyArchive();
  // The record asked for is present and whole, so the expected "Bad index" shows that a short
  // index is refused even when the wanted name is in the part that can be read.
  const std::string cutIndex = std::string("GOB ") + Le32(20) + Le32(12) + Le32(3) + Record(1000, 0, "only");
  auto on = [](Case c, std::string archive) {
    c.archive = std::move(archive);
    // Each case here extracts with -C out, so the setup is given once for them all; it replaces
    // any setup that a case brings itself.
    c.setup = MakeOut;
    return c;
  };
  // The same ending is expected for a negative length, as in neg.bin, and for data that run past
  // the end of the file, as in past\end.bin.
  const std::string eof = ": not extracted: the archive ends before its data";
  // In the case with six operands their order decides the result. sounds/x.wav comes before
  // <ROOT>, so out/sounds is already a directory when the file sounds is due, and that file is
  // refused. TOP.TXT and <ROOT> both name top.txt again, yet it is written once. The two names
  // that match nothing are reported ahead of the errors from writing.
  RunCases({
      on({"a name stands for each of its twins",
          {"extract", "A.gob", "-C", "out", "dir/TWIN.txt"},
          "",
          "",
          0,
          std::nullopt,
          Extracted({{"out/Dir", "<dir>"},
                     {"out/Dir/Twin.txt", "one"},
                     {"out/dir", "<dir>"},
                     {"out/dir/twin.TXT", "two"}})},
         tricky),
      on({"a file's name wins over the directory of that name",
          {"extract", "A.gob", "-C", "out", "Sounds"},
          "",
          "",
          0,
          std::nullopt,
          Extracted({{"out/sounds", "file"}})},
         tricky),
      on({"with a trailing separator it is the directory",
          {"extract", "A.gob", "-C", "out", "-j", "sounds/"},
          "",
          "",
          0,
          std::nullopt,
          Extracted({{"out/x.wav", "xx"}})},
         tricky),
      on({"names that fill their fields",
          {"extract", "A.gob", "-C", "out", "-j", "long", kName128},
          "",
          "",
          0,
          std::nullopt,
          Extracted({{"out/" + std::string(123, 'n'), "L"}, {"out/" + std::string(122, 'm'), "M"}})},
         tricky),
      on({"a directory in Windows-1252 typed in UTF-8",
          {"extract", "A.gob", "-C", "out", "caf\xC3\xA9/"},
          "",
          "",
          0,
          std::nullopt,
          Extracted({{"out/caf\xC3\xA9", "<dir>"}, {"out/caf\xC3\xA9/menu.txt", "menu"}})},
         tricky),
      on({"the top level: data past the end and a negative length refused, the rest written",
          {"extract", "--no-recursion", "A.gob", "-C", "out", "<root>"},
          "",
          Err("A.gob: neg.bin" + eof),
          1,
          std::nullopt,
          Extracted({{"out/sounds", "file"}, {"out/top.txt", "T"}})},
         tricky),
      on({"only data past the end is nothing done",
          {"extract", "A.gob", "-C", "out", "past/end.bin"},
          "",
          Err("A.gob: past\\end.bin" + eof),
          2,
          std::nullopt,
          Extracted()},
         tricky),
      on({"each entry once, in the order the operands name them, the names that match nothing told first",
          {"extract", "--no-recursion", "A.gob", "-C", "out", "top.txt", "nope", "sounds/x.wav", "TOP.TXT", "<ROOT>",
           "none/"},
          "",
          Err("A.gob: nope: no such entry or directory") + Err("A.gob: none/: no such entry or directory") +
              Err("A.gob: sounds: not extracted: cannot create out/sounds: something else is in its place") +
              Err("A.gob: neg.bin" + eof),
          1,
          std::nullopt,
          Extracted({{"out/top.txt", "T"}, {"out/sounds", "<dir>"}, {"out/sounds/x.wav", "xx"}})},
         tricky),
      on({"an index cut short",
          {"extract", "A.gob", "-C", "out", "only"},
          "",
          Err("A.gob: Bad index"),
          2,
          std::nullopt,
          Extracted()},
         cutIndex),
      on({"a negative count",
          {"extract", "A.gob", "-C", "out", "only"},
          "",
          Err("A.gob: Bad index"),
          2,
          std::nullopt,
          Extracted()},
         std::string("GOB ") + Le32(20) + Le32(12) + Le32(-1)),
      on({"not a GOB file",
          {"extract", "A.gob", "-C", "out", "only"},
          "",
          Err("A.gob: Invalid GOB File"),
          2,
          std::nullopt,
          Extracted()},
         "PK\x03\x04 something else"),
      on({"a header cut short",
          {"extract", "A.gob", "-C", "out", "only"},
          "",
          Err("A.gob: Unable to read header from this GOB file"),
          2,
          std::nullopt,
          Extracted()},
         "GOB \x14"),
  });
  // A name is looked for only once the archive is known to be readable.
  TempDir dir;
  // This run stands apart from the table because its archive must not exist.
  const CliRun run = RunCli(dir.path(), {"extract", "none.gob", "a.txt"});
  // The comparison is with the whole error output, so an added line about a.txt would fail it.
  EXPECT_EQ(Err("none.gob: cannot open: No such file or directory"), run.err);
  EXPECT_EQ(2, run.status);
}

}  // namespace
