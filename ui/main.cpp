// tarn-vault: a command-line flag runs one JSON command; anything else would
// start the window.
#include <cstdio>
#include <string>
#include <vector>

#include "core/model/bytes.hpp"
#include "ui/cli/cli.hpp"

int main(int argc, char** argv) {
  // Before any request is read: this process may hold passwords and phrases.
  tarn_core::bytes::disable_core_dumps();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto status = tarn_vault::cli::run(args)) return *status;
  std::fputs("tarn-vault: the wallet window is not built yet; use a command-line flag such as --new-mnemonic\n",
             stderr);
  return 2;
}
