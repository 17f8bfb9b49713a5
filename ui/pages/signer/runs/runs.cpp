/*
 * Takes the signature from a run's result text; a result with no newline is used whole, then
 * trimmed.
 */
#include "ui/pages/signer/runs/runs.hpp"

#include "core/model/text.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

std::string signature_line(std::string_view result) {
  return tc::text::trim(result.substr(0, result.find('\n')));
}

}  // namespace tarn_vault::pages::signer
