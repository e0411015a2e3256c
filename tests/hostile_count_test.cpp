// A file that claims far more entries than it holds: check tells every problem of the records the
// file really holds, line for line as a check kept in memory tells them, at a cost in memory bound
// by those records rather than by the count.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "archive/check.h"
#include "archive/memory_source.h"
#include "tests/support/fixtures.h"

using namespace testing_support;

namespace {

// A header claiming 2^31 - 1 entries, then body bytes of one letter: every 136 of them a record
// with a name of no terminating zero, data far past the end, and the name of all the others.
std::string Hostile(std::size_t body) {
  return "GOB " + Le32(20) + Le32(12) + Le32(2147483647) + std::string(body, 'A');
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Written a piece at a time, so that this process stays small: a command it starts reports the
// largest size of this process at that moment as its own.
void WriteHostile(const std::string& path, std::size_t body) {
  std::ofstream out(path, std::ios::binary);
  const std::string head = Hostile(0);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  const std::string piece(std::size_t{1} << 20, 'A');
  for (std::size_t done = 0; done < body; done += piece.size()) {
    out.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), body - done)));
  }
}

TEST(HostileCount, CheckSaysWhatAKeptCheckSaysInMemoryBoundByTheRecordsHeld) {
  TempDir dir;
  // 64 MiB of such records: hundreds of megabytes of lines, told as they come.
  WriteHostile(dir / "large.gob", std::size_t{64} << 20);
  {
    CliCommand large(dir.path(), {"check", "large.gob"});
    ScriptRun run = large.Finish();
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_EQ(0u, run.out.rfind("the index of 2147483647 entries needs", 0));
  }
#ifndef __SANITIZE_ADDRESS__
  // (The address sanitizer's own bookkeeping would count here too.)
  struct rusage children {};
  ASSERT_EQ(0, ::getrusage(RUSAGE_CHILDREN, &children));
  EXPECT_LT(children.ru_maxrss, 100 * 1024) << "KiB at most";
#endif

  // Small enough for the whole check to be kept in memory here, to compare against.
  const std::string small = Hostile(std::size_t{4} << 20);
  WriteFile(dir / "small.gob", small);
  archive::MemorySource source(small);
  const std::string expected = Joined(archive::CheckArchive(source, static_cast<std::int64_t>(small.size())));
  ScriptRun run = RunCliIn(dir.path(), {"check", "small.gob"});
  EXPECT_EQ(1, run.status) << run.err;
  EXPECT_TRUE(run.out == expected) << run.out.size() << " bytes said, " << expected.size() << " expected";
}

}  // namespace
