#pragma once
// The Staking page's lists under its card: the wallet's stake accounts and
// the validators to pick from, each row filling its field when clicked, or
// in place of a list that could not be read, why.
#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::staking {

struct Loaded {
  tarn_core::Result<std::vector<tarn_core::rpc::Validator>> validators = tarn_core::Error::message("not read");
  tarn_core::Result<std::vector<tarn_core::rpc::StakeAccount>> stakes = tarn_core::Error::message("not read");
  // The rows say where each stake's SOL is only when it could be read.
  std::optional<std::uint64_t> epoch;
};

// On a worker: the three reads side by side.
Loaded read_lists(const tarn_core::rpc::Rpc& client, const std::string& address);

// Fills `list` anew; a stake row fills `account`, a validator row `vote`.
// What was read is kept in the state for the pages that show it.
void show_lists(ctx::AppState& state, GtkBox* list, GtkEntry* vote, GtkEntry* account, Loaded loaded);

}  // namespace tarn_vault::pages::staking
