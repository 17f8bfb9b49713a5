// The Memo program's one instruction: its whole data is the text.
#include "core/inspect/instructions/instructions.hpp"

namespace tarn_core::instructions {

Typed parse_memo(Data data) {
  return memo::Memo{std::string_view(reinterpret_cast<const char*>(data.data()), data.size())};
}

}  // namespace tarn_core::instructions
