// tarn-vault: a command-line flag runs one JSON command without touching any
// GUI library; anything else starts the window.
#include <string>
#include <vector>

#include "core/model/bytes.hpp"
#include "ui/app/app.hpp"
#include "ui/cli/cli.hpp"
#include "ui/pages/signer/runs/end_books.hpp"

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its caches for the life of the process (pango may start it
// even when no display opens); a sanitized build would report them at exit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

int main(int argc, char** argv) {
  // Before any request is read: this process may hold passwords and phrases.
  tarn_core::bytes::disable_core_dumps();
  // Whichever mode ends a noted transaction keeps the books of its end.
  tarn_vault::pages::signer::install_end_hook();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (auto status = tarn_vault::cli::run(args)) return *status;
  return tarn_vault::app::run(argc, argv);
}
