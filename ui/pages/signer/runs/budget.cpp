/*
 * Puts a priority fee in front of a run's instructions, signs them as a legacy transaction and
 * sends it. Both send functions follow one path: with_budget_units adds the compute budget, a
 * lifetime is fetched (a recent blockhash or, in send_signed, a durable nonce's value), the wallet
 * signs, and simulate_and_send tries, notes and sends the bytes. Each step returns its error
 * before the next begins, so a failure ahead of the final call means nothing was sent.
 */
#include "ui/pages/signer/runs/budget.hpp"

#include <charconv>
#include <limits>

#include "core/model/codec.hpp"
#include "core/tx/message.hpp"
#include "core/tx/system.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// One optional "+" then only decimal digits that fit 64 bits.
std::optional<std::uint64_t> plus_digits_u64(std::string_view text) {
  // Only one sign is dropped: "+5" reads as 5, "+" alone leaves nothing and is refused, and "++5"
  // fails the digit check below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Text of digits alone can still be too large: 18446744073709551615 is read, while one more sets
  // ec and gives nullopt.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The first `limit` characters of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t limit) {
  std::size_t chars = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Continuation bytes (10xxxxxx) are not counted, so the cut falls only where a character
    // starts. With a limit of 2, "aéb" is the bytes 61 C3 A9 62: 61 and C3 are counted, A9 is
    // passed over, and 62 stops the loop at i = 3, giving "aé".
    if ((byte & 0xC0) != 0x80 && chars++ == limit) break;
  }
  return std::string(text.substr(0, i));
}

// The order matters: a transaction that fails its simulation is never noted, and one that cannot
// be noted is never sent. last_valid_height is used only for the note, so it has no effect without
// a callback.
tc::Result<std::string> simulate_and_send(const tc::rpc::Rpc& rpc, const tc::bytes::Bytes& wire,
                                          std::uint64_t last_valid_height, const BeforeSend& before_send) {
  if (auto simulated = rpc.simulate(tc::codec::base64_encode(wire)); !simulated) return std::move(simulated).error();
  if (before_send) {
    auto sent = tc::rpc::sent_transaction(wire, last_valid_height);
    if (!sent) return std::move(sent).error();
    if (auto noted = before_send(*sent); !noted) {
      return tc::Error::message("The transaction could not be noted before sending, so it was not sent: " +
                                noted.error().text());
    }
  }
  return rpc.send_transaction(wire);
}

}  // namespace

// Fills in `created` on a copy of the note before passing it on. An empty callback stays empty,
// because simulate_and_send tests whether one is set and a wrapper around nothing would look set.
BeforeSend noting_created(const BeforeSend& before_send, std::string created) {
  if (!before_send) return {};
  return [before_send, created = std::move(created)](const tc::rpc::SentTransaction& sent) {
    tc::rpc::SentTransaction with = sent;
    with.created = created;
    return before_send(with);
  };
}

std::uint64_t budget_price(const SignerRequest& request) {
  // A chosen price wins even when it is 0. Otherwise the request's text is read, and empty,
  // malformed or overflowing text falls back to the default, while a plain "0" stays 0.
  if (request.chosen_price_micro) return *request.chosen_price_micro;
  return plus_digits_u64(request.text(sv::kPriorityMicrolamports)).value_or(kDefaultPriceMicro);
}

std::vector<tc::tx::Instruction> with_budget_units(std::vector<tc::tx::Instruction> instructions,
                                                   std::uint32_t default_units, const SignerRequest& request) {
  const std::uint64_t price = budget_price(request);
  // A price of 0 leaves out the unit limit as well as the price, so the transaction then runs
  // under the network's default limit.
  if (price == 0) return instructions;
  std::vector<tc::tx::Instruction> out;
  out.reserve(instructions.size() + 2);
  out.push_back(tc::tx::set_compute_unit_limit(compute_units(default_units, request)));
  out.push_back(tc::tx::set_compute_unit_price(price));
  for (auto& ix : instructions) out.push_back(std::move(ix));
  return out;
}

std::optional<tc::tx::Instruction> send_memo_ix(const tc::tx::PublicKey& signer, const SignerRequest& request) {
  const std::string text = request.text(sv::kSendMemo);
  if (text.empty()) return std::nullopt;
  // The cut is made on whole characters, since the memo program rejects text that is not valid
  // UTF-8.
  return tc::tx::memo(signer, first_chars(text, kMemoChars));
}

tc::Result<std::string> send_signed(const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                    std::vector<tc::tx::Instruction> instructions, const SignerRequest& request,
                                    const BeforeSend& before_send) {
  auto payer_key = wallet.public_key();
  if (!payer_key) return std::move(payer_key).error();
  const std::string nonce_account = request.text(sv::kSendNonce);
  instructions = with_budget_units(std::move(instructions), kSendUnits, request);
  tc::tx::PublicKey blockhash;
  // Stays 0 on the nonce path, where no block height ends the transaction's lifetime. Otherwise it
  // comes from the same reply as the blockhash, so the two belong together.
  std::uint64_t last_valid_height = 0;
  if (!nonce_account.empty()) {
    // A nonce that cannot be read fails the run: a recent blockhash instead
    // would quietly give the transaction a lifetime the request did not ask for.
    auto nonce = rpc.get_nonce(nonce_account);
    if (!nonce) return std::move(nonce).error();
    if (nonce->state != 1) return tc::Error::message("Nonce account is not initialized");
    auto nonce_key = tc::tx::PublicKey::parse(nonce_account);
    if (!nonce_key) return std::move(nonce_key).error();
    // Applied after the budget instructions were added, because Solana recognises a durable nonce
    // transaction only when the nonce advance is its first instruction.
    instructions = tc::tx::with_durable_nonce(*nonce_key, *payer_key, std::move(instructions));
    blockhash = nonce->blockhash;
  } else {
    auto latest = rpc.get_latest_blockhash_and_height();
    if (!latest) return std::move(latest).error();
    auto latest_hash = tc::tx::parse_blockhash(latest->first);
    if (!latest_hash) return std::move(latest_hash).error();
    blockhash = *latest_hash;
    last_valid_height = latest->second;
  }
  auto wire = wallet.sign_legacy_keys(*payer_key, blockhash, instructions);
  if (!wire) return std::move(wire).error();
  return simulate_and_send(rpc, *wire, last_valid_height, before_send);
}

tc::Result<std::string> send_signed_extra(const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet,
                                          std::vector<tc::tx::Instruction> instructions,
                                          const tc::keypair::Keypair& extra, const SignerRequest& request,
                                          const BeforeSend& before_send) {
  const std::string& payer = wallet.address;
  instructions = with_budget_units(std::move(instructions), kExtraSignerUnits, request);
  auto latest = rpc.get_latest_blockhash_and_height();
  if (!latest) return std::move(latest).error();
  const std::string& blockhash = latest->first;
  auto own_key = wallet.public_bytes();
  if (!own_key) return std::move(own_key).error();
  auto payer_key = tc::tx::PublicKey::parse(payer);
  if (!payer_key) return std::move(payer_key).error();
  auto hash = tc::tx::parse_blockhash(blockhash);
  if (!hash) return std::move(hash).error();
  // Two signatures are asked for. Slot 0 is the fee payer, signed by the wallet, and the other
  // slot is signed by `extra`, so `instructions` must name exactly these two signers.
  auto wire = tc::tx::build_signed_legacy_with(
      *payer_key, *hash, instructions, 2,
      [&](std::size_t slot, std::span<const std::uint8_t> message) -> tc::Result<tc::keypair::Signature> {
        if (slot == 0) return wallet.sign_message(message);
        return extra.sign(message);
      });
  if (!wire) return std::move(wire).error();
  return simulate_and_send(rpc, *wire, latest->second, before_send);
}

}  // namespace tarn_vault::pages::signer
