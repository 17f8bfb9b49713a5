#pragma once
// Tests on the two token program ids.
#include <string_view>

namespace tarn_core::programs {

inline constexpr std::string_view kTokenProgram = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
inline constexpr std::string_view kToken2022Program = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb";

struct ProgramIds {
  // Either the SPL Token or the Token-2022 program.
  static constexpr bool is_token_program(std::string_view id) {
    return id == kTokenProgram || id == kToken2022Program;
  }
  static constexpr bool is_token_2022(std::string_view id) { return id == kToken2022Program; }
};

}  // namespace tarn_core::programs
