#pragma once
// The texts of the keys one review or one decoding shows: each key's Base58
// text is made once, and only when a line or a finding asks for it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/tx/public_key.hpp"

namespace tarn_core::txcheck {

class KeyTexts {
 public:
  // The key's Base58 text, or the text set for it. Stays valid as long as
  // this object, also when more keys are asked for.
  const std::string& text(const tx::PublicKey& key);
  // The same shortened ("Abcd…wxyz").
  const std::string& short_text(const tx::PublicKey& key);
  // A text shown for a key in place of its Base58 (a stand-in for an account
  // that could not be resolved).
  void set(const tx::PublicKey& key, std::string text);
  // The shortened Base58 text, also of a key that has a text set.
  std::string short_base58(const tx::PublicKey& key);

 private:
  struct Entry {
    tx::PublicKey key;
    std::string text;  // empty until asked for
    std::string short_text;
    bool set = false;
  };
  // Entries stay where they are as more come: small blocks that the
  // allocator keeps at hand.
  static constexpr std::size_t kBlock = 8;
  using Block = std::array<Entry, kBlock>;

  Entry& entry(const tx::PublicKey& key);
  Entry& at(std::size_t index) { return (*blocks_[index / kBlock])[index % kBlock]; }

  std::vector<std::unique_ptr<Block>> blocks_;
  std::size_t count_ = 0;
  std::vector<std::uint32_t> slots_;  // open addressing: 0 free, else entry index + 1
};

}  // namespace tarn_core::txcheck
