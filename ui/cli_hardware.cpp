// Hardware-wallet commands. The device drivers are not in this build yet; each
// command answers with a failure reply until they are.
#include "ui/cli.hpp"

namespace tarn_vault::cli {

namespace {

bool not_yet(std::string_view flag) {
  fail(std::string(flag) + " is not available yet");
  return true;
}

}  // namespace

bool add_ledger() { return not_yet("--add-ledger"); }
bool add_trezor() { return not_yet("--add-trezor"); }
bool scan_ledger() { return not_yet("--scan-ledger"); }
bool scan_trezor() { return not_yet("--scan-trezor"); }

}  // namespace tarn_vault::cli
