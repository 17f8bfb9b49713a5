#pragma once
// A review line as a person reads it on the sheet, without widgets: the
// vault's rule codes stay in the findings for logs and tests, and amounts
// the decoder writes in lamports read in SOL.
#include <string>
#include <string_view>

namespace tarn_vault::pages::signer {

// `line` without its rule codes ("[R16] ", " [R14b]", "[PENDING] ", " (R8/R9)") and with each
// "(<n> lamports" written "(<SOL> SOL". Single-line text stays single-line.
std::string person_line(std::string_view line);

}  // namespace tarn_vault::pages::signer
