// parcelscope-script [FILE]: runs the program on a script read from FILE or standard input.
#include <fstream>
#include <iostream>

#include "platform/script/script_frontend.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc > 2) {
    std::cerr << "usage: parcelscope-script [FILE]\n";
    return 2;
  }
  if (argc == 2) {
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
      std::cerr << "parcelscope-script: cannot read " << argv[1] << '\n';
      return 2;
    }
    return platform::RunScript(file, std::cout, std::cerr);
  }
  return platform::RunScript(std::cin, std::cout, std::cerr);
}
