/*
 * Builds System, compute budget and memo instructions, and reads compute budget data back. System
 * instructions carry a four-byte number and then their arguments as fixed-width little-endian
 * integers or raw keys, while compute budget ones start with a one-byte tag. Account lists are
 * positional, so their order and their signer and writable marks are part of the format. The
 * functions share no state; only the durable nonce wrapper depends on where an instruction stands
 * in the transaction.
 */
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

}  // namespace

Instruction set_compute_unit_limit(std::uint32_t units) {
  Bytes d{kSetComputeUnitLimit};
  bytes::append_le(d, units, 4);
  return {ids::kComputeBudgetProgram, {}, std::move(d)};
}

Instruction set_compute_unit_price(std::uint64_t micro_lamports) {
  Bytes d{kSetComputeUnitPrice};
  bytes::append_le(d, micro_lamports, 8);
  return {ids::kComputeBudgetProgram, {}, std::move(d)};
}

ComputeBudgetData read_compute_budget(std::span<const std::uint8_t> data) {
  bytes::ByteReader r(data);
  ComputeBudgetData out;
  out.tag = r.u8();
  // The tag decides how many bytes follow: four for a limit, eight for a price. With another tag
  // neither field is read and both keep their initial values.
  if (out.tag == kSetComputeUnitLimit) out.units = r.u32_le();
  if (out.tag == kSetComputeUnitPrice) out.price = r.u64_le();
  return out;
}

Instruction memo(const PublicKey& signer_key, std::string_view text) {
  return {ids::kMemoProgram, {signer(signer_key)}, Bytes(text.begin(), text.end())};
}

Instruction system_transfer(const PublicKey& from, const PublicKey& to, std::uint64_t lamports) {
  Bytes d = system_data(kTransfer);
  bytes::append_le(d, lamports, 8);
  return {ids::kSystemProgram, {signer_writable(from), writable(to)}, std::move(d)};
}

Result<Instruction> create_account(const PublicKey& funder, const PublicKey& new_account, std::uint64_t lamports,
                                   std::uint64_t space, const PublicKey& owner) {
  const bytes::Pubkey* owner_key = &owner.bytes();
  // The data adds up to 4 + 8 + 8 + 32 = 52 bytes: number, lamports, space, owner.
  Bytes d = system_data(kCreateAccount);
  bytes::append_le(d, lamports, 8);
  bytes::append_le(d, space, 8);
  d.insert(d.end(), owner_key->begin(), owner_key->end());
  // The new account signs as well as the funder, since the System program does not create an
  // account at an address without its consent.
  return Instruction{ids::kSystemProgram, {signer_writable(funder), signer_writable(new_account)}, std::move(d)};
}

Instruction nonce_advance(const PublicKey& nonce_account, const PublicKey& authority) {
  return {ids::kSystemProgram,
          {writable(nonce_account), readonly(ids::kRecentBlockhashesSysvar), signer(authority)},
          system_data(kAdvanceNonce)};
}

Instruction nonce_withdraw(const PublicKey& nonce_account, const PublicKey& authority, const PublicKey& recipient,
                           std::uint64_t lamports) {
  Bytes d = system_data(kWithdrawNonce);
  bytes::append_le(d, lamports, 8);
  // The recipient stands second and the authority last, although the parameters name the authority
  // first. Both are plain keys, so a swapped call still compiles.
  return {ids::kSystemProgram,
          {writable(nonce_account), writable(recipient), readonly(ids::kRecentBlockhashesSysvar),
           readonly(ids::kRentSysvar), signer(authority)},
          std::move(d)};
}

Result<Instruction> nonce_initialize(const PublicKey& nonce_account, const PublicKey& authority) {
  const bytes::Pubkey* auth = &authority.bytes();
  // The authority travels only in the data, 4 + 32 = 36 bytes in all, and does not sign here.
  Bytes d = system_data(kInitializeNonce);
  d.insert(d.end(), auth->begin(), auth->end());
  return Instruction{ids::kSystemProgram,
                     {writable(nonce_account), readonly(ids::kRecentBlockhashesSysvar), readonly(ids::kRentSysvar)},
                     std::move(d)};
}

std::vector<Instruction> with_durable_nonce(const PublicKey& nonce_account, const PublicKey& authority,
                                            std::vector<Instruction> instructions) {
  std::vector<Instruction> out;
  out.reserve(instructions.size() + 1);
  // The advance must be the transaction's first instruction, or the network does not treat the
  // blockhash as a durable nonce. Anything put in front of this list later breaks that.
  out.push_back(nonce_advance(nonce_account, authority));
  for (auto& ix : instructions) out.push_back(std::move(ix));
  return out;
}

}  // namespace tarn_core::tx
