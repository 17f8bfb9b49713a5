// The review reads transactions that dApps hand to the wallet: any bytes
// must give a review, bytes that cannot be read must block signing, and no
// line the review or the decoder shows may carry a control or bidi character
// (a memo must not be able to forge a line on the sheet).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "core/inspect/anchor_idl_decode.hpp"
#include "core/inspect/decode.hpp"
#include "core/inspect/review.hpp"
#include "core/model/shown_text.hpp"

using namespace tarn_core;

namespace {

void require_one_line(std::string_view text) {
  for (char32_t c : anchor_idl::detail::code_points(text)) {
    if (decode::hidden_char(c)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  // Every account read (lookup tables, approval sources) gets the same bytes,
  // so resolution and the balance test walk real data.
  rpc::AccountFetch fetch = [&](const tx::PublicKey&) -> Result<std::optional<rpc::Account>> {
    return std::optional<rpc::Account>(rpc::Account{std::string(txcheck::kLookupTableProgram), 0, {in.begin(), in.end()}});
  };
  txcheck::ReviewContext ctx;
  ctx.wallet = tx::PublicKey("11111111111111111111111111111111");
  // A contact with the ends of keys that start and end with zero digits.
  ctx.contact_addresses = {tx::PublicKey("1111fvo69mdqAr2eTwXVPEzzTEFkW4aLGhM99W1111")};
  ctx.max_sol_per_tx = 0.5;
  ctx.warn_fee_lamports = 10'000'000;
  ctx.show_pending = true;
  ctx.block_infinite_approve = true;

  auto review = txcheck::review_wire(in, ctx, fetch);
  auto parts = txcheck::split_wire(in);
  const bool readable = parts && txcheck::parse_message(parts->message);
  if (!readable && !review.blocked()) std::abort();
  if (review.findings.empty() && !readable) std::abort();

  for (const auto& f : review.findings) require_one_line(f.text());
  const auto lines = review.lines();
  for (const auto& line : lines.summary) require_one_line(line);
  for (const auto& line : lines.accounts) require_one_line(line);
  // The same bytes as a bare message, as the decoding tools take them.
  if (auto decoded = decode::decode_compiled_message(in, fetch)) {
    for (const auto& d : *decoded) {
      require_one_line(d.title);
      require_one_line(d.details);
      require_one_line(d.program_id);
    }
  }
  return 0;
}
