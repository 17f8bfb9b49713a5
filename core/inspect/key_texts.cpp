/*
 * Keeps one entry per key and fills in its full and shortened text on first use. Lookups go
 * through an open-addressing table of entry numbers, while the entries sit in fixed blocks that
 * never move, so growing the table leaves handed-out references valid. Every public method starts
 * at entry(), which finds the key or adds it. A text set for a key takes the place of its Base58
 * everywhere but in short_base58.
 */
#include "core/inspect/key_texts.hpp"

#include <bit>
#include <functional>

#include "core/model/format.hpp"

namespace tarn_core::txcheck {

namespace {
// A message holds at most 256 keys; most reviews never grow past this.
constexpr std::size_t kFirstSlots = 128;

// The slot from the top bits of the key's hash times the golden ratio, which
// every byte of the key moves.
std::size_t slot_of(const tx::PublicKey& key, std::size_t slots) {
  const std::uint64_t h = std::hash<tx::PublicKey>{}(key) * 0x9E3779B97F4A7C15ull;
  // The slot count must be a power of two above 1: 128 has 7 trailing zeros, so the shift by 57
  // leaves 0 to 127.
  return static_cast<std::size_t>(h >> (64 - std::countr_zero(slots)));
}
}  // namespace

KeyTexts::Entry& KeyTexts::entry(const tx::PublicKey& key) {
  // At least half the slots stay free, so every probe ends at an empty one. 128 slots serve 64
  // keys; with 64 held, the next call doubles them, even if its key is already there.
  if (slots_.size() < 2 * (count_ + 1)) {
    std::vector<std::uint32_t> grown(slots_.empty() ? kFirstSlots : 2 * slots_.size(), 0);
    const std::size_t mask = grown.size() - 1;
    for (std::size_t i = 0; i < count_; ++i) {
      std::size_t slot = slot_of(at(i).key, grown.size());
      while (grown[slot] != 0) slot = (slot + 1) & mask;
      grown[slot] = static_cast<std::uint32_t>(i + 1);
    }
    slots_ = std::move(grown);
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = slot_of(key, slots_.size());
  while (slots_[slot] != 0) {
    Entry& e = at(slots_[slot] - 1);
    if (e.key == key) return e;
    slot = (slot + 1) & mask;
  }
  if (count_ % kBlock == 0) blocks_.push_back(std::make_unique<Block>());
  Entry& e = at(count_++);
  e.key = key;
  // count_ has already gone up, so it equals the new entry's index + 1, keeping 0 for a free slot.
  slots_[slot] = static_cast<std::uint32_t>(count_);
  return e;
}

const std::string& KeyTexts::text(const tx::PublicKey& key) {
  Entry& e = entry(key);
  if (e.text.empty()) e.text = key.text();
  return e.text;
}

const std::string& KeyTexts::short_text(const tx::PublicKey& key) {
  Entry& e = entry(key);
  if (e.short_text.empty()) {
    if (e.text.empty()) e.text = key.text();
    e.short_text = format::shorten_address(e.text);
  }
  return e.short_text;
}

void KeyTexts::set(const tx::PublicKey& key, std::string text) {
  Entry& e = entry(key);
  e.text = std::move(text);
  // Cleared so that the next short_text shortens the new text.
  e.short_text.clear();
  e.set = true;
}

std::string KeyTexts::short_base58(const tx::PublicKey& key) {
  Entry& e = entry(key);
  if (e.set) return format::shorten_address(key.text());
  return short_text(key);
}

}  // namespace tarn_core::txcheck
