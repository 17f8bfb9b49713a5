// The review reads transactions that dApps hand to the wallet: any bytes
// must give a review, and bytes that cannot be read must block signing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/inspect/review.hpp"

using namespace tarn_core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  // Every account read (lookup tables, approval sources) gets the same bytes,
  // so resolution and the balance test walk real data.
  rpc::AccountFetch fetch = [&](const std::string&) -> Result<std::optional<rpc::Account>> {
    return std::optional<rpc::Account>(rpc::Account{std::string(txcheck::kLookupTableProgram), 0, {in.begin(), in.end()}});
  };
  txcheck::ReviewContext ctx;
  ctx.wallet = "11111111111111111111111111111111";
  ctx.contact_addresses = {"1111AAAAAAAAAAAAAAAAAAAAAAAA1111", "short"};
  ctx.max_sol_per_tx = 0.5;
  ctx.warn_fee_lamports = 10'000'000;
  ctx.show_pending = true;
  ctx.block_infinite_approve = true;

  auto review = txcheck::review_wire(in, ctx, fetch);
  auto parts = txcheck::split_wire(in);
  const bool readable = parts && txcheck::parse_message(parts->message);
  if (!readable && !review.blocked()) std::abort();
  if (review.findings.empty() && !readable) std::abort();
  return 0;
}
