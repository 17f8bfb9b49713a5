/*
 * Turns notes and look-up results into text for the person and hands it back as strings. Sentences
 * with named places in braces go through said along with their values, while fixed sentences go
 * through i18n::tr. Ids come from shown_id: shortened in waiting and told_later, whole in choice
 * and already_landed.
 */
#include "core/outbound/words.hpp"

#include <ctime>

#include "core/model/format.hpp"
#include "core/model/i18n.hpp"

namespace tarn_core::outbound::words {

namespace {

using i18n::said;

// The separator depends on whether out is still empty, so two notes give "A, B", one gives "A",
// and none gives an empty text.
std::string listed(const std::vector<Note>& notes) {
  std::string out;
  for (const auto& note : notes) out += (out.empty() ? "" : ", ") + format::shorten_address(shown_id(note));
  return out;
}

// Local time, to the minute. A time that cannot be converted gives an empty text, so the caller's
// sentence is still built, with nothing in that place.
std::string when(std::uint64_t unix_seconds) {
  const std::time_t at = static_cast<std::time_t>(unix_seconds);
  std::tm local{};
  if (localtime_r(&at, &local) == nullptr) return {};
  char text[32];
  // On 0 the buffer's contents are unspecified, so it must not be returned.
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return {};
  return text;
}

}  // namespace

std::string waiting(const std::vector<Note>& notes) {
  return said(
      "Looking up on the chain what became of this wallet's earlier transaction ({transactions}); nothing new is "
      "signed until that is known…",
      {{"{transactions}", listed(notes)}});
}

std::string not_known(const std::vector<std::pair<Note, std::string>>& unknown) {
  std::string text(i18n::tr(
      "Nothing new was signed: it is not known yet whether an earlier transaction of this wallet landed. Look again, "
      "or go on if you accept the risk."));
  // The look-up's own sentence names the transaction and why it is not known.
  if (!unknown.empty() && !unknown.front().second.empty()) text += "\n" + unknown.front().second;
  return text;
}

std::string choice(const Note& note) {
  const std::string& id = shown_id(note);
  const std::string link = note.cluster.explorer_tx_url(id);
  std::string text = said("Transaction {signature}, sent {when}", {{"{signature}", id}, {"{when}", when(note.noted)}});
  if (!note.paid.empty()) text += said(", paid {paid}", {{"{paid}", note.paid}});
  // The full stop waits until here because the paid part before it is optional.
  text += ".";
  if (!link.empty()) text += "\n" + link;
  text += "\n";
  text += i18n::tr("The chain has not told whether it landed. If you go on and it lands as well, both are paid.");
  return text;
}

std::string go_on_button() { return std::string(i18n::tr("Go on anyway")); }

std::string already_landed(const Note& note) {
  return said("This was sent before, and its transaction {signature} landed; it is not signed again. Check History.",
              {{"{signature}", shown_id(note)}});
}

std::string let_go_done() {
  return std::string(i18n::tr(
      "The earlier transaction no longer holds this wallet; it is still looked up, and recorded if it lands."));
}

std::string waiting_for_chain() { return std::string(i18n::tr("Sent; waiting for the chain to confirm it…")); }

std::string damaged_record(const std::string& why) {
  return said(
      "{why}. Nothing is signed while it cannot be read. Set it aside (it is kept beside it) only if no transaction "
      "it names may still land.",
      {{"{why}", why}});
}

std::string set_aside_button() { return std::string(i18n::tr("Set the record aside")); }

std::string told_later(const Note& note) {
  const std::string short_id = format::shorten_address(shown_id(note));
  switch (note.end) {
    case End::Landed: return said("An earlier transaction ({signature}) landed.", {{"{signature}", short_id}});
    case End::FailedOnChain:
      return said("An earlier transaction ({signature}) reached the chain but failed; nothing moved but its fee.",
                  {{"{signature}", short_id}});
    case End::Expired:
      return said("An earlier transaction ({signature}) did not land; nothing moved.", {{"{signature}", short_id}});
    // An open note has nothing to tell yet, so it leaves the switch and yields an empty text.
    case End::Open: break;
  }
  return {};
}

}  // namespace tarn_core::outbound::words
