// Writes the command table's manifest (lib/manifest.h) to the file named as the argument.
#include <cstdio>
#include <fstream>

#include "lib/manifest.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvessa_manifest OUTPUT.json\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << corvessa::command_manifest().dump(2) << "\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "corvessa_manifest: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
