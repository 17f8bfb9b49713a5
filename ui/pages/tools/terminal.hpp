#pragma once
// The read-only terminal page.
#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::tools {

GtkWidget* terminal(const ctx::Ctx& ctx);
// Runs one command line and appends its answer to the end of `output`.
// `waiting` hears true while an answer from the network is awaited, then false.
void run_cmd(const ctx::Ctx& ctx, std::string_view line, GtkTextView* output,
             std::function<void(bool)> waiting = {});

}  // namespace tarn_vault::pages::tools
