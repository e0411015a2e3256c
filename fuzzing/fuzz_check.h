// A fuzzer's broken promise stops the run where it is, so libFuzzer keeps the input that broke it.
#pragma once

#define CHECK(condition) \
  do { \
    if (!(condition)) __builtin_trap(); \
  } while (0)
