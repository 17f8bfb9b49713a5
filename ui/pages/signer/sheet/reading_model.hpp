#pragma once
// A review line as a person reads it on the sheet, without widgets: the
// vault's rule codes stay in the findings for logs and tests, and amounts
// the decoder writes in lamports read in SOL.
#include <string>
#include <string_view>

#include "core/model/error.hpp"

namespace tarn_vault::pages::signer {

// `line` without its rule codes ("[R16] ", " [R14b]", "[PENDING] ", " (R8/R9)") and with each
// "(<n> lamports" written "(<SOL> SOL". Single-line text stays single-line.
std::string person_line(std::string_view line);

// What the status line says of a run that ended with nothing sent: a node
// that could not be reached (or answered nothing usable) is said as such,
// the node's own words after it; any other failure is the run's own line.
std::string unsent_line(const tarn_core::error::Error& error);

}  // namespace tarn_vault::pages::signer
