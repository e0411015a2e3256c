// The commands; each returns its exit status.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/index_scan.h"
#include "cli/arguments.h"
#include "cli/status.h"
#include "files/replace.h"

namespace cli {

int List(const Arguments& arguments);
int Check(const Arguments& arguments);
int Extract(const Arguments& arguments);
int Create(const Arguments& arguments);
int Add(const Arguments& arguments);
int Delete(const Arguments& arguments);
int Rename(const Arguments& arguments);
int New(const Arguments& arguments);

// The entries of the archive the operands stand for, found in one read of its index (in kept() of
// scan): each once, in the order the operands name them, less those --exclude leaves out. An
// operand that takes nothing is refused on tally. False after the message when the archive cannot
// be read.
bool ScanNamed(const Arguments& arguments, archive::NameScan& scan, std::vector<std::int32_t>& wanted,
               files::FileState& state, Tally& tally);

}  // namespace cli
