#pragma once
// The sentences of the hold, in one place and in the user's language: what
// the wallet waits for before it signs anything new, what it cannot know,
// what landed before, and the person's choice where the chain cannot tell.
#include <string>
#include <utility>
#include <vector>

#include "core/outbound/record.hpp"

namespace tarn_core::outbound::words {

// Before signing: the notes looked up first.
std::string waiting(const std::vector<Note>& notes);
// Whether they landed is not known: nothing is signed, the look-up's own
// sentence (the first one's) after it, and what the person may do.
std::string not_known(const std::vector<std::pair<Note, std::string>>& unknown);
// The choice to go on: which transaction, what it paid, when, where to see
// it, and the risk in one sentence.
std::string choice(const Note& note);
// The button that takes that choice.
std::string go_on_button();
// The same request was sent before and landed: not signed again.
std::string already_landed(const Note& note);
// The person went on: what stays true of the one let go.
std::string let_go_done();
// A transaction is out and the wallet waits for the chain's word.
std::string waiting_for_chain();
// The record cannot be read: what that means, and the way out.
std::string damaged_record(const std::string& why);
std::string set_aside_button();
// An end told to the person after the fact (another window's look-up, the start).
std::string told_later(const Note& note);

}  // namespace tarn_core::outbound::words
