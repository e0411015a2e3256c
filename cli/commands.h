// The commands; each returns its exit status.
#pragma once

#include "cli/arguments.h"

namespace cli {

int List(const Arguments& arguments);
int Check(const Arguments& arguments);
int Extract(const Arguments& arguments);
int Create(const Arguments& arguments);
int Add(const Arguments& arguments);
int Delete(const Arguments& arguments);
int Rename(const Arguments& arguments);
int New(const Arguments& arguments);

}  // namespace cli
