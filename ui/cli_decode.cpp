// Transaction decoding. The decoder is not in this build yet.
#include "ui/cli.hpp"

namespace tarn_vault::cli {

bool decode_tx() {
  fail("--decode-tx is not available yet");
  return true;
}

}  // namespace tarn_vault::cli
