#pragma once
// How the confirm sheet shows a message that a dApp asks to have signed:
// exactly the bytes that will be signed, without widgets. Text that is
// printable UTF-8 is shown line by line, with every character that would
// hide or reorder what is seen (controls, bidi and other format characters)
// shown as its code point; anything else is shown as bytes in hex.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarn_vault::pages::signer {

struct MessagePiece {
  std::string text;
  bool marker = false;  // a code point such as "U+202E" standing for an invisible character
};
using MessageLine = std::vector<MessagePiece>;

struct MessageView {
  bool as_text = false;
  std::size_t bytes = 0;
  std::string caption;  // what the box shows above the lines
  std::vector<MessageLine> lines;
};

inline constexpr std::size_t kHexBytesPerLine = 16;

MessageView message_view(std::span<const std::uint8_t> bytes);

}  // namespace tarn_vault::pages::signer
