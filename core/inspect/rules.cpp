// The vault's numbered rules over a resolved message: what can hurt the
// wallet (authorities handed over, approvals, closes, drains, durable nonces,
// look-alike payees, unknown programs, spending and fee caps). This file
// reads each instruction and hands it to the file of its family of rules.
#include "core/inspect/rules.hpp"

#include <algorithm>

#include "core/tx/tx.hpp"

namespace tarn_core::txcheck {

namespace rules {

void Walk::instruction(std::size_t position, const tx::Instruction& ix) {
  ix_ = &ix;
  const tx::PublicKey& id = ix.program_id;
  const Program program = program_of(id);
  if (program == Program::Precompile) precompile(id);
  if (program == Program::ComputeBudget) {
    compute_budget();
    return;
  }
  ++non_budget_;
  if (program == Program::Token) {
    if (!ix.data.empty()) token();
  } else if (program == Program::Stake || program == Program::System || program == Program::Loader ||
             program == Program::LookupTable) {
    auto tag = u32_at(ix.data, 0);
    if (!tag) return;
    if (program == Program::Stake) stake(*tag);
    if (program == Program::System) system(*tag, position);
    if (program == Program::Loader) loader(*tag);
    if (program == Program::LookupTable) lookup_table(*tag);
  } else {
    other_program(id);
  }
}

void Walk::token() {
  switch (data()[0]) {
    case 3: return token_transfer(acct(1), acct(2));
    case 12: return token_transfer(acct(2), acct(3));
    case 26:
      // Token-2022's transfer-fee instructions: a transfer with its fee, and
      // the withdrawals of withheld fees by their authority.
      if (data().size() < 2) return;
      if (data()[1] == 1) return token_transfer(acct(2), acct(3));  // source, mint, destination, authority
      if (data()[1] == 2 || data()[1] == 3) return withdraw_withheld();
      return;
    case 4: return approve(acct(1), acct(2));
    case 13: return approve(acct(2), acct(3));
    case 6: return set_authority();
    case 8:
    case 15: return burn();
    case 9: return close_token_account();
    default: return;
  }
}

void Walk::system(std::uint32_t tag, std::size_t position) {
  switch (tag) {
    case 0:
    case 2:
    case 3:
    case 11: return system_payment(tag);
    case 1:
    case 8:
    case 9:
    case 10: return wallet_account_change(tag);
    case 4:
    case 5:
    case 7: return nonce(tag, position);
    default: return;
  }
}

void Walk::finish() {
  finish_unknown();
  finish_spending();
  finish_fees();
}

}  // namespace rules

namespace {
// Little-endian, as every program's data is; read on each instruction the
// rules look at, so without a reader object.
template <class T>
std::optional<T> le_at(std::span<const std::uint8_t> data, std::size_t offset) {
  if (offset > data.size() || data.size() - offset < sizeof(T)) return std::nullopt;
  return bytes::load_le<T>(data.data() + offset);
}
}  // namespace

std::optional<std::uint32_t> u32_at(std::span<const std::uint8_t> data, std::size_t offset) {
  return le_at<std::uint32_t>(data, offset);
}

std::optional<std::uint64_t> u64_at(std::span<const std::uint8_t> data, std::size_t offset) {
  return le_at<std::uint64_t>(data, offset);
}

std::optional<tx::PublicKey> key_in(std::span<const std::uint8_t> data, std::size_t offset) {
  bytes::ByteReader r(data);
  if (!r.seek(offset)) return std::nullopt;
  auto key = r.pubkey();
  if (!key) return std::nullopt;
  return tx::PublicKey(*key);
}

std::vector<Finding> evaluate(const ResolvedMessage& message, const ReviewContext& ctx,
                              const rpc::AccountFetch& fetch) {
  using rules::Key;
  std::vector<Finding> out;
  // Room for a finding per instruction and the few of the whole message.
  out.reserve(message.instructions.size() + 6);
  rules::Me w{ctx.wallet};
  const auto& accounts = message.accounts;
  if (std::none_of(accounts.begin(), accounts.end(), [&](const ResolvedAccount& a) { return a.signer && Key(a.key) == w; })) {
    out.push_back({"This wallet is not a required signer on this transaction.", "SIGNER", kBlock});
  }
  const Key payer = accounts.empty() ? Key() : Key(accounts.front().key);
  if (payer != w) out.push_back({{"Fee payer is ", rules::brief(payer), ", not this wallet."}, "FEE", kInfo});
  const auto others = std::count_if(accounts.begin(), accounts.end(),
                                    [&](const ResolvedAccount& a) { return a.signer && Key(a.key) != w; });
  if (others > 0) out.push_back({"Other signers: " + std::to_string(others) + ".", "SIGNERS", kInfo});

  rules::Walk walk(ctx, w, fetch, out, rules::wallet_initialised(message, w));
  for (std::size_t i = 0; i < message.instructions.size(); ++i) walk.instruction(i, message.instructions[i]);
  walk.finish();

  if (ctx.show_pending) {
    out.push_back({"Not checked yet by the vault: simulated balance changes (R8/R9), Token-2022 mint extensions (R12), "
                   "first-payee USD delay (R17), Jupiter destination owner (R19).",
                   "PENDING", kInfo});
  }
  return out;
}

}  // namespace tarn_core::txcheck
