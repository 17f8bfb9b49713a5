#pragma once
// The send confirmation: "Review send" shows the lines the page gives it;
// "Simulate and send" or closing it answers the page once. The page builds,
// signs and sends; the dialog knows nothing of a send but its lines.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn_vault::ctx {
class Ctx;  // ui/session/ctx.hpp
}

namespace tarn_vault::dialogs {

// One line of the review; an address is shown whole in monospace.
struct ReviewRow {
  std::string label;
  std::string value;
  bool address = false;
  bool operator==(const ReviewRow&) const = default;
};

inline constexpr std::string_view kReviewNote = "This will be simulated, then sent if you confirm.";

// Told once, on the main loop: true for "Simulate and send", false when the
// dialog closed without sending.
using SendAnswer = std::function<void(bool send)>;

void confirm_send(const ctx::Ctx& ctx, std::vector<ReviewRow> rows, SendAnswer answered);

}  // namespace tarn_vault::dialogs
