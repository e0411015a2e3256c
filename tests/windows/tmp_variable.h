// The Windows tests' TMP: set for one test and put back after it.
#pragma once

#include <cstdlib>
#include <string>

// TMP as the user set it, for one test.
class TmpVariable {
 public:
  explicit TmpVariable(const std::string& value) {
    if (const char* old = std::getenv("TMP")) saved_ = old, had_ = true;
    _putenv_s("TMP", value.c_str());
  }
  ~TmpVariable() { _putenv_s("TMP", had_ ? saved_.c_str() : ""); }

 private:
  std::string saved_;
  bool had_ = false;
};
