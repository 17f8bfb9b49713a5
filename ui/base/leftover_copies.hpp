#pragma once
// layer: widget-free
// A secret the toolkit copied where the wallet cannot reach it (a label's
// name for screen readers, a clipboard offer, a message to the accessibility
// bus) stays in freed memory until the block is used again. A sheet that
// showed a key or a phrase looks for such copies in the process's own memory
// when it closes and overwrites them. No GTK here.
#include <cstddef>
#include <string_view>

namespace tarn_vault::memory {

// Overwrites every copy of `secret` in the process's writable anonymous
// memory but `secret`'s own bytes, and says how many it overwrote. A freed
// block's first bytes hold the allocator's own words, so a copy is known by
// what follows them: the secret's first bytes are overwritten only where
// they are still the secret's. A secret too short to be told from other
// text is left alone.
std::size_t wipe_leftover_copies(std::string_view secret);

}  // namespace tarn_vault::memory
