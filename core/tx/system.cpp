#include "core/tx/system.hpp"

#include <utility>

namespace tarn_core::tx {

namespace {

// System program instructions open with a 32-bit instruction number.
Bytes system_data(std::uint32_t number) {
  Bytes d;
  bytes::append_le(d, number, 4);
  return d;
}

constexpr std::uint32_t kCreateAccount = 0;
constexpr std::uint32_t kTransfer = 2;
constexpr std::uint32_t kAdvanceNonce = 4;
constexpr std::uint32_t kWithdrawNonce = 5;
constexpr std::uint32_t kInitializeNonce = 6;
constexpr std::uint8_t kSetComputeUnitLimit = 2;
constexpr std::uint8_t kSetComputeUnitPrice = 3;
constexpr std::size_t kNonceAccountSize = 80;

std::string s(std::string_view v) { return std::string(v); }

}  // namespace

Instruction set_compute_unit_limit(std::uint32_t units) {
  Bytes d{kSetComputeUnitLimit};
  bytes::append_le(d, units, 4);
  return {s(kComputeBudgetProgram), {}, std::move(d)};
}

Instruction set_compute_unit_price(std::uint64_t micro_lamports) {
  Bytes d{kSetComputeUnitPrice};
  bytes::append_le(d, micro_lamports, 8);
  return {s(kComputeBudgetProgram), {}, std::move(d)};
}

Instruction memo(std::string_view signer_key, std::string_view text) {
  return {s(kMemoProgram), {signer(s(signer_key))}, Bytes(text.begin(), text.end())};
}

Instruction system_transfer(std::string_view from, std::string_view to, std::uint64_t lamports) {
  Bytes d = system_data(kTransfer);
  bytes::append_le(d, lamports, 8);
  return {s(kSystemProgram), {signer_writable(s(from)), writable(s(to))}, std::move(d)};
}

Result<Instruction> create_account(std::string_view funder, std::string_view new_account, std::uint64_t lamports,
                                   std::uint64_t space, std::string_view owner) {
  auto owner_key = decode_pubkey(owner);
  if (!owner_key) return owner_key.error();
  Bytes d = system_data(kCreateAccount);
  bytes::append_le(d, lamports, 8);
  bytes::append_le(d, space, 8);
  d.insert(d.end(), owner_key->begin(), owner_key->end());
  return Instruction{s(kSystemProgram), {signer_writable(s(funder)), signer_writable(s(new_account))}, std::move(d)};
}

Instruction nonce_advance(std::string_view nonce_account, std::string_view authority) {
  return {s(kSystemProgram),
          {writable(s(nonce_account)), readonly(s(kRecentBlockhashesSysvar)), signer(s(authority))},
          system_data(kAdvanceNonce)};
}

Instruction nonce_withdraw(std::string_view nonce_account, std::string_view authority, std::string_view recipient,
                           std::uint64_t lamports) {
  Bytes d = system_data(kWithdrawNonce);
  bytes::append_le(d, lamports, 8);
  return {s(kSystemProgram),
          {writable(s(nonce_account)), writable(s(recipient)), readonly(s(kRecentBlockhashesSysvar)),
           readonly(s(kRentSysvar)), signer(s(authority))},
          std::move(d)};
}

Result<Instruction> nonce_initialize(std::string_view nonce_account, std::string_view authority) {
  auto auth = decode_pubkey(authority);
  if (!auth) return auth.error();
  Bytes d = system_data(kInitializeNonce);
  d.insert(d.end(), auth->begin(), auth->end());
  return Instruction{s(kSystemProgram),
                     {writable(s(nonce_account)), readonly(s(kRecentBlockhashesSysvar)), readonly(s(kRentSysvar))},
                     std::move(d)};
}

std::vector<Instruction> with_durable_nonce(std::string_view nonce_account, std::string_view authority,
                                            std::vector<Instruction> instructions) {
  std::vector<Instruction> out;
  out.reserve(instructions.size() + 1);
  out.push_back(nonce_advance(nonce_account, authority));
  for (auto& ix : instructions) out.push_back(std::move(ix));
  return out;
}

Result<NonceAccount> NonceAccount::from_account_data(std::span<const std::uint8_t> data) {
  if (data.size() < kNonceAccountSize) return Error::message("nonce account truncated");
  bytes::ByteReader r(data.first(kNonceAccountSize));
  NonceAccount n;
  n.version = *r.u32_le();
  n.state = *r.u32_le();
  n.authority = encode_pubkey(*r.pubkey());
  n.blockhash = encode_pubkey(*r.pubkey());
  n.lamports_per_signature = *r.u64_le();
  return n;
}

}  // namespace tarn_core::tx
