// Prints the translation of each argument on a line of its own, so tests can
// watch the catalog a fresh process picks from its environment and folder.
#include <cstdio>

#include "core/model/i18n.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::printf("%s\n", tarn_core::i18n::tr(argv[i]));
  return 0;
}
