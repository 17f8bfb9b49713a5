#pragma once
// The read-only terminal page.
#include <gtk/gtk.h>

#include <string_view>

#include "ui/session/ctx.hpp"

namespace tarn_vault::pages::tools {

GtkWidget* terminal(const ctx::Ctx& ctx);
// Runs one command line and appends its answer to the end of `output`.
void run_cmd(const ctx::Ctx& ctx, std::string_view line, GtkTextView* output);

}  // namespace tarn_vault::pages::tools
