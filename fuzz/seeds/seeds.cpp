// Writes the seeds of the fuzz targets whose seeds each stand for one rule
// (seed_rules.hpp): the swap order check's, each a transaction and the
// node's answers that meet the rule its name says, and the landing's, each
// the node's answers that give the verdict its name says:
//   fuzz_seeds fuzz/corpus
// A seed that stops meeting its rule after the code changes is made again
// here.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/inspect/wire.hpp"
#include "core/keys/keypair.hpp"
#include "core/model/codec.hpp"
#include "core/model/programs.hpp"
#include "core/model/tokens.hpp"
#include "core/tx/message.hpp"
#include "core/tx/stake.hpp"
#include "core/tx/system.hpp"
#include "core/tx/token.hpp"
#include "core/tx/tx.hpp"

using namespace tarn_core;
using tx::Instruction;
using tx::PublicKey;

namespace {

namespace fs = std::filesystem;

// Key number n is n in the first byte and 9 in the last, so keys made from different numbers
// always differ, and none is the all-zero key, which is the System program's address. No private
// key stands behind them, so a seed that needs a real signature takes its key from `pool_signer`
// instead.
PublicKey key_n(std::uint8_t n) {
  bytes::Pubkey k{};
  k[0] = n;
  k[31] = 9;
  return PublicKey(k);
}

const PublicKey kWallet = key_n(1);
const PublicKey kStranger = key_n(2);
// A blockhash is 32 bytes like a key, so it is made and held the same way.
const PublicKey kBlockhash = key_n(3);
const PublicKey kUsdc = key_n(4);
const PublicKey kOther = key_n(5);
const PublicKey kPool = key_n(6);
const PublicKey kStake = key_n(7);
const PublicKey kNonce = key_n(8);
const PublicKey kUnknownProgram = key_n(9);
const PublicKey kVote = key_n(10);
const PublicKey kTable = key_n(11);
const PublicKey kWrappedSol = PublicKey::known(tokens::kWrappedSolMint);
const PublicKey kToken = tx::ids::kTokenProgram;

constexpr std::uint64_t kIn = 100'000'000;  // 0.1 SOL, and the raw units of a token sold
constexpr std::uint64_t kStart = 2'000'000'000;
// What a 165-byte token account must hold to be free of rent. `swapped` takes it from the wallet
// once, for the USDC account that stays open.
constexpr std::uint64_t kRent = 2'039'280;
// The price is in millionths of a lamport: 300,000 × 10,000 / 1,000,000 = 3,000 lamports, and
// 5,000 for the signature make 8,000. It must change together with the compute unit limit and
// price that `sol_swap` and `usdc_swap` set.
constexpr std::uint64_t kOrderFee = 8'000;  // one signature, 300,000 CU at 10,000 µ-lamports
constexpr std::uint64_t kLeast = 1'000'000;  // the least output a seed shows
constexpr std::uint64_t kOut = 1'005'000;    // the order's output: the least is 0.5% under it, and 25 units over

// What the targets read besides the wire (fuzz/swap_quote.hpp): bit 0 SOL
// sold, bit 1 a slippage asked, bit 2 a fee declared in SOL, bit 3 gasless,
// bit 4 a shown fee one lamport short of the order's.
enum Shown : std::uint8_t { kSellsSol = 1, kSlippageAsked = 2, kSolFee = 4, kGasless = 8, kFeeShort = 16 };

// The order's output and least output, and the slippage asked.
struct Amounts {
  std::uint64_t out = kOut;
  std::uint64_t least = kLeast;
  std::uint16_t bps = 50;
};

// The owners the order target names by index.
enum Owner : std::uint8_t { kSystemOwner = 0, kTokenOwner = 1, kStakeOwner = 3, kRouteOwner = 8 };

// The mint is taken to live under the classic token program, as for every mint used here. The
// result is dereferenced unchecked, which relies on these fixed keys having a derived address.
PublicKey ata(const PublicKey& owner, const PublicKey& mint) { return *tx::associated_token_key(owner, mint, kToken); }

// The idempotent form succeeds when the account already exists, so a swap can start with it
// whether or not the wallet holds the token.
Instruction create_ata(const PublicKey& payer, const PublicKey& owner, const PublicKey& mint) {
  return *tx::create_associated_token_account_idempotent(payer, owner, mint, kToken);
}
// Instruction 17 of the token program sets a wrapped-SOL account's token amount from the lamports
// it holds. A plain transfer into that account is not counted as tokens until this has run.
Instruction sync_native(const PublicKey& account) { return Instruction{kToken, {tx::writable(account)}, {17}}; }
Instruction route(const PublicKey& program, const PublicKey& in_account, const PublicKey& out_account,
                  std::vector<tx::AccountMeta> more = {}) {
  Instruction ix{program, {tx::signer(kWallet), tx::writable(in_account), tx::writable(out_account), tx::writable(kPool)},
                 {0xe5}};
  ix.accounts.insert(ix.accounts.end(), more.begin(), more.end());
  return ix;
}
// The data is 40 bytes: the instruction number 1 as four little-endian bytes, the new authority's
// 32, then which authority is replaced, again in four.
Instruction stake_authorize(const PublicKey& stake, const PublicKey& authority, const PublicKey& next) {
  Instruction ix{tx::ids::kStakeProgram, {tx::writable(stake), tx::readonly(tx::ids::kClockSysvar), tx::signer(authority)},
                 {1, 0, 0, 0}};
  for (auto b : next.bytes()) ix.data.push_back(b);
  for (std::uint8_t b : {1, 0, 0, 0}) ix.data.push_back(b);  // the withdrawer
  return ix;
}

// A SOL-to-USDC swap's own steps through `router`, then `extra`.
std::vector<Instruction> sol_swap(std::vector<Instruction> extra = {}, const PublicKey& router = tx::ids::kJupiterV6Program,
                                  std::vector<tx::AccountMeta> route_more = {}) {
  // Wrapped SOL passes through the wallet's own associated account, which the steps below create,
  // fund, sell from and close.
  const PublicKey own_wrapped = ata(kWallet, kWrappedSol);
  // The order of the steps matters. Both token accounts must exist before they are used, the
  // transfer must come before the sync that counts it, and the close comes after the route, as it
  // hands the account's remaining lamports back to the wallet. Counted from 0, the route is
  // instruction 6, the number that the failed run in `trial_seeds` names.
  std::vector<Instruction> ixs{tx::set_compute_unit_limit(300'000),
                               tx::set_compute_unit_price(10'000),
                               create_ata(kWallet, kWallet, kWrappedSol),
                               create_ata(kWallet, kWallet, kUsdc),
                               tx::system_transfer(kWallet, own_wrapped, kIn),
                               sync_native(own_wrapped),
                               route(router, own_wrapped, ata(kWallet, kUsdc), route_more),
                               tx::token_close_account(own_wrapped, kWallet, kWallet, kToken)};
  // Extra steps follow the close, so the ordinary swap in front of them stays the same and a seed
  // differs from it by the added steps alone.
  ixs.insert(ixs.end(), extra.begin(), extra.end());
  return ixs;
}

// USDC sold for SOL: paid from the wallet's own USDC account.
std::vector<Instruction> usdc_swap(std::uint64_t paid) {
  // The SOL bought arrives as wrapped SOL here, and the final close turns it into lamports of the
  // wallet.
  const PublicKey own_wrapped = ata(kWallet, kWrappedSol);
  // The wallet's USDC account is not created, since a seller already has one. `paid` goes into the
  // checked transfer to the pool, so a caller can make the order take more than `kIn`. The 6 is
  // the number of decimals, which the token program compares with the mint's.
  return {tx::set_compute_unit_limit(300'000),
          tx::set_compute_unit_price(10'000),
          create_ata(kWallet, kWallet, kWrappedSol),
          tx::token_transfer_checked(ata(kWallet, kUsdc), kUsdc, ata(kPool, kUsdc), kWallet, paid, 6, kToken),
          route(tx::ids::kJupiterV6Program, ata(kWallet, kUsdc), own_wrapped),
          tx::token_close_account(own_wrapped, kWallet, kWallet, kToken)};
}

// Builds the transaction with its signature slots still unsigned. A failed build ends the whole
// program, since no seed could be made from it; the target folders have been emptied by then, so
// the corpus is left incomplete.
bytes::Bytes wire(const std::vector<Instruction>& ixs, const PublicKey& payer = kWallet) {
  auto out = tx::unsigned_legacy(payer, kBlockhash, ixs);
  if (!out) {
    std::fprintf(stderr, "%s\n", out.error().text().c_str());
    std::exit(1);
  }
  return *out;
}

// The same transaction as a version 0 message that names one lookup table.
bytes::Bytes with_lookup_table(const bytes::Bytes& legacy) {
  // `split_wire` gives views into `legacy`, so the distance between the two pointers is the offset
  // at which the message starts. The signature part before it is copied as it is.
  auto parts = txcheck::split_wire(legacy);
  const std::size_t message_at = static_cast<std::size_t>(parts->message.data() - legacy.data());
  bytes::Bytes out(legacy.begin(), legacy.begin() + static_cast<std::ptrdiff_t>(message_at));
  // A set top bit marks a versioned message, and the low bits hold the version, here 0. A legacy
  // message starts with its signer count instead, which is why the same bytes can follow
  // unchanged.
  out.push_back(0x80);
  out.insert(out.end(), legacy.begin() + static_cast<std::ptrdiff_t>(message_at), legacy.end());
  // The list of lookup tables comes after the instructions: one table, its key, one writable index
  // with the value 0, and no read-only indexes. These counts are compact numbers, which take one
  // byte below 128.
  out.push_back(1);
  out.insert(out.end(), kTable.bytes().begin(), kTable.bytes().end());
  out.push_back(1);
  out.push_back(0);
  out.push_back(0);
  return out;
}

keypair::Keypair pool_signer() {
  // A fixed seed gives the same key on each run, and Ed25519 signatures are deterministic, so
  // remaking the corpus gives the same bytes.
  std::uint8_t seed[32];
  std::memset(seed, 6, sizeof seed);
  return *keypair::Keypair::from_seed32(seed);
}

// The wire with `signer`'s signature in its slot.
bytes::Bytes signed_by(bytes::Bytes bytes, const keypair::Keypair& signer) {
  // The parameter is a copy, and the parts view that copy. Writing the signature touches just the
  // slots in front of the message, so the view and the signed content stay as they were. A signer
  // the message does not require leaves the bytes unchanged.
  auto parts = txcheck::split_wire(bytes);
  auto parsed = txcheck::parse_message(parts->message);
  const std::size_t message_at = static_cast<std::size_t>(parts->message.data() - bytes.data());
  const auto signature = signer.sign(parts->message);
  for (std::size_t i = 0; i < parsed->num_required_signatures; ++i) {
    if (parsed->account_keys[i] != PublicKey(signer.pubkey())) continue;
    // The slots stand directly before the message, 64 bytes each and in the order of the signing
    // keys. With two signatures, slot 0 starts 128 bytes before the message and slot 1 starts 64
    // before it.
    std::copy(signature.begin(), signature.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(message_at - 64 * (parts->signature_count - i)));
  }
  return bytes;
}

// Bytes that cannot be read give an empty list rather than an error, so the `unreadable` seed can
// still be given a head and changes.
std::vector<PublicKey> keys_of(const bytes::Bytes& bytes) {
  auto parts = txcheck::split_wire(bytes);
  if (!parts) return {};
  auto parsed = txcheck::parse_message(parts->message);
  return parsed ? parsed->account_keys : std::vector<PublicKey>{};
}

// A key the order does not contain gives 0, which is also the index of the fee payer. A seed that
// means another account must therefore have it among the order's own keys.
std::uint8_t index_of(const std::vector<PublicKey>& keys, const PublicKey& key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return static_cast<std::uint8_t>(i);
  }
  return 0;
}

// The owner is kept as an index from `Owner`, the form an order seed stores. For a node's answer,
// `owner_text` turns it into the address.
struct Account {
  std::uint8_t owner = kSystemOwner;
  std::uint64_t lamports = 0;
  bytes::Bytes data;
};

// An index outside the three cases is written as the System program, the same owner an `Account`
// has by default.
std::string owner_text(std::uint8_t owner) {
  switch (owner) {
    case kTokenOwner: return std::string(tx::kTokenProgram);
    case kStakeOwner: return std::string(tx::kStakeProgram);
    case kRouteOwner: return std::string(tx::kJupiterV6Program);
    default: return std::string(tx::kSystemProgram);
  }
}

Account system_account(std::uint64_t lamports) { return {kSystemOwner, lamports, {}}; }
// Fills in the token program's 165-byte layout: mint at 0, owner at 32, amount at 64 as eight
// little-endian bytes, state at 108. The rest stays zero, meaning no delegate and no close
// authority. An amount of 1,500,000 is 0x16E360, so bytes 64 to 66 become 60, E3 and 16.
Account token_account(const PublicKey& mint, const PublicKey& owner, std::uint64_t amount, std::uint64_t lamports = kRent) {
  Account a{kTokenOwner, lamports, bytes::Bytes(165, 0)};
  std::memcpy(a.data.data(), mint.bytes().data(), 32);
  std::memcpy(a.data.data() + 32, owner.bytes().data(), 32);
  for (int i = 0; i < 8; ++i) a.data[64 + i] = static_cast<std::uint8_t>(amount >> (8 * i));
  a.data[108] = 1;  // initialized
  return a;
}
// Fills in the stake program's layout: the state in the first four bytes, the staker at 12 and the
// withdrawer at 44. The one key gets both rights, and the account is initialized but not
// delegated.
Account stake_account(const PublicKey& staker, std::uint64_t lamports) {
  Account a{kStakeOwner, lamports, bytes::Bytes(200, 0)};
  a.data[0] = 1;  // initialized
  std::memcpy(a.data.data() + 12, staker.bytes().data(), 32);
  std::memcpy(a.data.data() + 44, staker.bytes().data(), 32);
  return a;
}

// One account's state before and after the run. An empty state means that the account does not
// exist at that moment.
struct Change {
  PublicKey key;
  std::optional<Account> before;
  std::optional<Account> after;
};

// An ordinary SOL-to-USDC swap as the node would run it, `taken` more from
// the wallet and `bought` USDC: the wrapped-SOL account made and closed
// again, the USDC account made.
std::vector<Change> swapped(std::uint64_t taken = 0, std::uint64_t bought = 1'500'000) {
  // By default the wallet ends at 2,000,000,000 − 100,000,000 − 2,039,280 − 8,000 = 1,897,952,720
  // lamports. The wrapped-SOL account's rent does not appear, because closing the account gives it
  // back. Callers reach into the list by position: 0 is the wallet and 2 its USDC account, so the
  // order must stay.
  return {{kWallet, system_account(kStart), system_account(kStart - kIn - kRent - kOrderFee - taken)},
          {ata(kWallet, kWrappedSol), std::nullopt, std::nullopt},
          {ata(kWallet, kUsdc), std::nullopt, token_account(kUsdc, kWallet, bought)}};
}

// Little-endian, low byte first. Two bytes reach up to 65,535; higher bits of `n` are dropped.
void u16(bytes::Bytes& out, std::size_t n) {
  out.push_back(static_cast<std::uint8_t>(n));
  out.push_back(static_cast<std::uint8_t>(n >> 8));
}
void u64(bytes::Bytes& out, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}
// Writes the length and then the bytes, so a part may be 65,535 bytes at most. A longer one would
// get a wrong length, and whatever follows it would be read from the wrong place.
void framed(bytes::Bytes& out, const bytes::Bytes& part) {
  u16(out, part.size());
  out.insert(out.end(), part.begin(), part.end());
}

// The head both targets share: the wire, what was shown, the wallet and the
// token traded, each picked among the order's keys, and the order's amounts.
bytes::Bytes head(const bytes::Bytes& order, std::uint8_t shown, const PublicKey& wallet = kWallet,
                  const Amounts& amounts = {}) {
  // The layout is the framed wire, a byte of flags, the index of the wallet, the index of the
  // token, then output, least output and slippage in 8, 8 and 2 bytes. Nothing in the seed names
  // these fields, so their order and widths must match what the targets read.
  bytes::Bytes out;
  framed(out, order);
  const auto keys = keys_of(order);
  out.push_back(shown);
  out.push_back(index_of(keys, wallet));
  out.push_back(index_of(keys, kUsdc));
  u64(out, amounts.out);
  u64(out, amounts.least);
  u16(out, amounts.bps);
  return out;
}

// Appends the changes to the head with no count in front, so they run to the end of the seed. An
// account that is absent both times takes two bytes, its index and a zero. A System account
// without data adds 11 bytes for each state: owner, lamports and an empty length.
bytes::Bytes order_seed(const bytes::Bytes& order, std::uint8_t shown, const std::vector<Change>& changes = swapped(),
                        const PublicKey& wallet = kWallet, const Amounts& amounts = {}) {
  bytes::Bytes out = head(order, shown, wallet, amounts);
  const auto keys = keys_of(order);
  for (const Change& c : changes) {
    out.push_back(index_of(keys, c.key));
    // Bit 0 says that a state before follows, bit 1 that a state after follows. The loop below
    // writes them in that same order.
    out.push_back(static_cast<std::uint8_t>((c.before ? 1 : 0) | (c.after ? 2 : 0)));
    for (const auto* a : {&c.before, &c.after}) {
      if (!*a) continue;
      out.push_back((*a)->owner);
      u64(out, (*a)->lamports);
      u16(out, (*a)->data.size());
      out.insert(out.end(), (*a)->data.begin(), (*a)->data.end());
    }
  }
  return out;
}

// A missing account is JSON null, as a node reports it. The data is the pair of the encoded text
// and the name of its encoding.
nlohmann::json account_json(const std::optional<Account>& a) {
  if (!a) return nullptr;
  return {{"lamports", a->lamports},
          {"owner", owner_text(a->owner)},
          {"data", {codec::base64_encode(a->data), "base64"}},
          {"executable", false},
          {"rentEpoch", 0},
          {"space", a->data.size()}};
}

// The shape of answers that belong to a slot: the value sits beside a context. `result` makes the
// plain shape for answers without one.
std::string envelope(const nlohmann::json& value) {
  return nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"context", {{"slot", 7}}}, {"value", value}}}}.dump();
}

// The node's answers for the order's writable accounts, in the order the
// check asks for them: their states before, and the trial run with them after.
struct Answers {
  std::string accounts;
  std::string simulation;
};
Answers node_answers(const bytes::Bytes& order, const std::vector<Change>& changes) {
  auto parts = txcheck::split_wire(order);
  auto parsed = txcheck::parse_message(parts->message);
  // Each writable key is listed once, where it first appears among the message's own accounts.
  // Both arrays below follow this list, so the same position means the same account before and
  // after.
  std::vector<PublicKey> writable;
  for (const auto& a : txcheck::static_accounts(*parsed)) {
    if (a.writable && std::find(writable.begin(), writable.end(), a.key) == writable.end()) writable.push_back(a.key);
  }
  nlohmann::json before = nlohmann::json::array();
  nlohmann::json after = nlohmann::json::array();
  for (const PublicKey& key : writable) {
    // Accounts without a change, such as the pool, are reported as missing both times. A change
    // whose key is not writable in the order never reaches the answers, and if a key were listed
    // twice the later change would count.
    const Change* change = nullptr;
    for (const Change& c : changes) {
      if (c.key == key) change = &c;
    }
    before.push_back(account_json(change ? change->before : std::nullopt));
    after.push_back(account_json(change ? change->after : std::nullopt));
  }
  // The result of a run that succeeded: no error, and the states after it in the order of the
  // writable keys.
  const nlohmann::json run = {{"err", nullptr},
                              {"logs", {"Program log: swap"}},
                              {"unitsConsumed", 90'000},
                              {"returnData", nullptr},
                              {"accounts", after}};
  return {envelope(before), envelope(run)};
}

// After the shared head come the picked fee in eight bytes, the two answers, and an empty JSON
// object as a third body. The default fee of 10,000 is the same number the swaps set as their
// compute unit price. This form takes the answers as text, so a seed can replace one of them with
// something a node should not send.
bytes::Bytes trial_seed(const bytes::Bytes& order, std::uint8_t shown, const std::string& accounts,
                        const std::string& simulation, std::uint64_t picked = 10'000, const Amounts& amounts = {}) {
  bytes::Bytes out = head(order, shown, kWallet, amounts);
  u64(out, picked);
  for (const std::string* body : {&accounts, &simulation}) framed(out, bytes::Bytes(body->begin(), body->end()));
  framed(out, bytes::Bytes{'{', '}'});
  return out;
}
// This form derives both answers from the changes, for the seeds in which the node itself answers
// properly.
bytes::Bytes trial_seed(const bytes::Bytes& order, std::uint8_t shown, const std::vector<Change>& changes,
                        std::uint64_t picked = 10'000, const Amounts& amounts = {}) {
  const Answers answers = node_answers(order, changes);
  return trial_seed(order, shown, answers.accounts, answers.simulation, picked, amounts);
}

// The file name matters: the replay finds a seed's rule by it, so a renamed seed needs its row
// renamed too.
void write(const fs::path& folder, const std::string& name, const bytes::Bytes& bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void order_seeds(const fs::path& folder) {
  const auto sells_sol = kSellsSol | kSlippageAsked;
  const bytes::Bytes ordinary = wire(sol_swap());
  const auto pool = pool_signer();
  const PublicKey pool_key(pool.pubkey());
  // The pool's key sends the wallet 1,000 lamports and so becomes a second required signer. The
  // key comes from a real key pair, which lets one seed carry its signature and another leave it
  // out.
  const bytes::Bytes pool_signs = wire(sol_swap({tx::system_transfer(pool_key, kWallet, 1'000)}));
  bytes::Bytes forged = signed_by(pool_signs, pool);
  // The last byte is the highest byte of the transfer's lamports, so the message still reads well,
  // but the signature no longer fits it.
  forged.back() ^= 1;  // signed, then the message changed
  const auto stake_in_route = std::vector<tx::AccountMeta>{tx::writable(kStake)};
  // Adds the wallet's stake account, 5 SOL before the run and `after` lamports following it. With
  // equal amounts the account is listed as writable yet untouched.
  const auto with_stake = [](std::vector<Change> changes, std::uint64_t after) {
    changes.push_back({kStake, stake_account(kWallet, 5'000'000'000), stake_account(kWallet, after)});
    return changes;
  };
  // Starts from the ordinary swap, adds lamports to the wallet's final balance and can hand the
  // wallet to another owner.
  const auto wallet_to = [](std::uint64_t lamports, std::uint8_t owner = kSystemOwner) {
    auto changes = swapped();
    changes[0].after->lamports += lamports;
    changes[0].after->owner = owner;
    return changes;
  };
  // The wallet gains 5,000,000 lamports less the fee of 8,000 and ends at 2,004,992,000, while its
  // USDC falls from 200,000,000 to 100,000,000 units, exactly `kIn`.
  auto token_sold = std::vector<Change>{
      {kWallet, system_account(kStart), system_account(kStart + 5'000'000 - kOrderFee)},
      {ata(kWallet, kUsdc), token_account(kUsdc, kWallet, 2 * kIn), token_account(kUsdc, kWallet, kIn)}};
  // The account receives the full 1,500,000 units, but its owner field names the stranger
  // afterwards. A check of the amount alone would not notice.
  auto given_away = swapped();
  given_away[2].before = token_account(kUsdc, kWallet, 0);
  given_away[2].after = token_account(kUsdc, kStranger, 1'500'000);

  write(folder, "ordinary_swap", order_seed(ordinary, sells_sol));
  write(folder, "token_in_sol_out", order_seed(wire(usdc_swap(kIn)), kSlippageAsked, token_sold));
  // The transfer of 500,000 lamports, the flag for a declared fee and the 500,000 missing from the
  // wallet belong together. `route_take_beside_fee` has lamports missing without the flag.
  write(folder, "declared_sol_fee",
        order_seed(wire(sol_swap({tx::system_transfer(kWallet, kStranger, 500'000)})), sells_sol | kSolFee,
                   swapped(500'000)));
  // The stranger pays the network fee, so the 8,000 lamports that `swapped` takes for it are added
  // back to the wallet.
  write(folder, "gasless_paid_by_the_service",
        order_seed(wire(sol_swap(), kStranger), sells_sol | kGasless, wallet_to(kOrderFee)));
  write(folder, "extra_signer_signed", order_seed(signed_by(pool_signs, pool), sells_sol, wallet_to(1'000)));
  write(folder, "extra_signer_unsigned", order_seed(pool_signs, sells_sol, wallet_to(1'000)));
  write(folder, "route_dflow", order_seed(wire(sol_swap({}, PublicKey::known(programs::kDflowProgram))), sells_sol));
  write(folder, "route_jupiterz",
        order_seed(wire(sol_swap({}, PublicKey::known(programs::kJupiterZProgram))), sells_sol));
  write(folder, "route_okx", order_seed(wire(sol_swap({}, PublicKey::known(programs::kOkxProgram))), sells_sol));
  write(folder, "stake_account_untouched",
        order_seed(wire(sol_swap({}, tx::ids::kJupiterV6Program, stake_in_route)), sells_sol,
                   with_stake(swapped(), 5'000'000'000)));
  // Three bytes hold no transaction, so the key list is empty and every index in this seed is 0.
  write(folder, "unreadable", order_seed(bytes::Bytes{1, 2, 3}, sells_sol));
  // The same order as `gasless_paid_by_the_service`, but without the gasless flag.
  write(folder, "paid_by_another_key", order_seed(wire(sol_swap(), kStranger), sells_sol));
  // Names the pool as the wallet: it is among the order's keys but signs nothing.
  write(folder, "no_wallet_signature", order_seed(wire(sol_swap(), kStranger), sells_sol | kGasless, swapped(), kPool));
  // The nonce step has to be the very first instruction, because that is the place by which the
  // network recognizes a durable-nonce transaction.
  write(folder, "nonce_advance_first",
        order_seed(wire([] {
          auto ixs = sol_swap();
          ixs.insert(ixs.begin(), tx::nonce_advance(kNonce, kStranger));
          return ixs;
        }()),
                   sells_sol));
  write(folder, "extra_signer_forged", order_seed(forged, sells_sol));
  write(folder, "fees_above_shown", order_seed(ordinary, sells_sol | kFeeShort));
  write(folder, "foreign_route", order_seed(wire(sol_swap({}, kUnknownProgram)), sells_sol));
  write(folder, "two_routes",
        order_seed(wire(sol_swap({route(PublicKey::known(programs::kDflowProgram), ata(kWallet, kWrappedSol),
                                        ata(kWallet, kUsdc))})),
                   sells_sol));
  // The states are those of the ordinary swap, so the transfer of 5 SOL can be seen in the
  // instructions and nowhere else in the seed.
  write(folder, "sol_to_stranger",
        order_seed(wire(sol_swap({tx::system_transfer(kWallet, kStranger, 5'000'000'000)})), sells_sol));
  write(folder, "third_token_rent", order_seed(wire(sol_swap({create_ata(kWallet, kWallet, kOther)})), sells_sol));
  // The order pays 100,000,001 units, one above `kIn`, while the states still show `kIn` leaving.
  write(folder, "input_above_shown", order_seed(wire(usdc_swap(kIn + 1)), kSlippageAsked, token_sold));
  write(folder, "stake_withdraw",
        order_seed(wire(sol_swap({tx::stake_withdraw(kStake, kStranger, kWallet, 3'002'300'000)})), sells_sol));
  write(folder, "stake_authorize", order_seed(wire(sol_swap({stake_authorize(kStake, kWallet, kStranger)})), sells_sol));
  write(folder, "vote_use",
        order_seed(wire(sol_swap({Instruction{tx::ids::kVoteProgram,
                                              {tx::writable(kVote), tx::writable(kStranger), tx::signer(kWallet)},
                                              {3, 0, 0, 0}}})),
                   sells_sol));
  write(folder, "lookup_tables_unread", order_seed(with_lookup_table(ordinary), sells_sol));
  // No lamports are added, so the wallet's new owner is the one difference from the ordinary swap.
  write(folder, "wallet_account_changed", order_seed(ordinary, sells_sol, wallet_to(0, kRouteOwner)));
  // The stake account drops from 5 SOL to 4 although no stake instruction is in the order; it is
  // merely a writable account of the route.
  write(folder, "stake_account_changed",
        order_seed(wire(sol_swap({}, tx::ids::kJupiterV6Program, stake_in_route)), sells_sol,
                   with_stake(swapped(), 4'000'000'000)));
  write(folder, "route_take_beside_fee", order_seed(ordinary, sells_sol, swapped(50'000)));
  // 999,999 units arrive, one below the least output shown.
  write(folder, "output_held_to_least", order_seed(ordinary, sells_sol, swapped(0, kLeast - 1)));
  write(folder, "token_account_given_away", order_seed(ordinary, sells_sol, given_away));
  // 0.5% under 1.005 is 0.999975: one unit less is refused at the quote.
  write(folder, "least_under_the_slippage_asked",
        order_seed(ordinary, sells_sol, swapped(), kWallet, Amounts{kOut, 999'974, 50}));
  // 1,005,000 × 9,950 / 10,000 is exactly 999,975, so no rounding is involved and this is the
  // lowest amount that still keeps to 50 basis points.
  write(folder, "least_at_the_slippage_asked",
        order_seed(ordinary, sells_sol, swapped(), kWallet, Amounts{kOut, 999'975, 50}));
  // The flag for a slippage asked is left out here, so the 50 basis points in the seed were not
  // asked for and a least output of 1 has no such limit to meet.
  write(folder, "least_low_without_a_slippage_asked",
        order_seed(ordinary, kSellsSol, swapped(), kWallet, Amounts{kOut, 1, 50}));
  write(folder, "least_nothing", order_seed(ordinary, sells_sol, swapped(), kWallet, Amounts{kOut, 0, 50}));
  write(folder, "least_above_the_output",
        order_seed(ordinary, sells_sol, swapped(), kWallet, Amounts{kOut, kOut + 1, 50}));
}

void trial_seeds(const fs::path& folder) {
  const auto sells_sol = kSellsSol | kSlippageAsked;
  const bytes::Bytes ordinary = wire(sol_swap());
  // Well-formed answers, kept at hand for the seeds that spoil one of the two bodies and need the
  // other intact.
  const Answers answers = node_answers(ordinary, swapped());
  // Lets a seed alter just the wallet's state after the run, starting from the ordinary swap.
  const auto wallet_after = [](auto change) {
    auto changes = swapped();
    change(*changes[0].after);
    return changes;
  };
  const bytes::Bytes with_stake = wire(sol_swap({}, tx::ids::kJupiterV6Program, {tx::writable(kStake)}));
  auto stake_moved = swapped();
  stake_moved.push_back({kStake, stake_account(kWallet, 5'000'000'000), stake_account(kWallet, 4'000'000'000)});
  // The error names instruction 6 of the ordinary swap, the route. A run that failed gives no
  // account states.
  const std::string failed = envelope({{"err", {{"InstructionError", {6, {{"Custom", 1}}}}}},
                                       {"logs", {"Program log: swap"}},
                                       {"unitsConsumed", 90'000},
                                       {"returnData", nullptr},
                                       {"accounts", nullptr}});
  // This run reports success but leaves out the states, so there is nothing to compare the
  // balances with.
  const std::string without_states = envelope({{"err", nullptr},
                                               {"logs", {"Program log: swap"}},
                                               {"unitsConsumed", 90'000},
                                               {"returnData", nullptr},
                                               {"accounts", nullptr}});
  // One state comes back where the order has several writable accounts, so the positions no longer
  // cover the list that was asked for.
  const std::string short_of_accounts = envelope({{"err", nullptr},
                                                  {"logs", {"Program log: swap"}},
                                                  {"unitsConsumed", 90'000},
                                                  {"returnData", nullptr},
                                                  {"accounts", {account_json(system_account(kStart))}}});

  write(folder, "trial_passes", trial_seed(ordinary, sells_sol, swapped()));
  write(folder, "trial_drains_the_wallet", trial_seed(ordinary, sells_sol, wallet_after([](Account& a) { a.lamports = 1; })));
  write(folder, "trial_gives_the_wallet_an_owner",
        trial_seed(ordinary, sells_sol, wallet_after([](Account& a) { a.owner = kRouteOwner; })));
  // The wallet keeps its System owner and its balance but now has six bytes of data, which a plain
  // wallet has none of.
  write(folder, "trial_gives_the_wallet_data",
        trial_seed(ordinary, sells_sol, wallet_after([](Account& a) { a.data = bytes::Bytes(6, 0); })));
  write(folder, "trial_short_of_the_least_output", trial_seed(ordinary, sells_sol, swapped(0, kLeast - 1)));
  // A single lamport more than input, rent and fee leaves the wallet, the smallest excess there
  // can be.
  write(folder, "trial_takes_beside_the_fee", trial_seed(ordinary, sells_sol, swapped(1)));
  write(folder, "trial_changes_the_wallets_stake", trial_seed(with_stake, sells_sol, stake_moved));
  write(folder, "route_dflow",
        trial_seed(wire(sol_swap({}, PublicKey::known(programs::kDflowProgram))), sells_sol, swapped()));
  write(folder, "route_jupiterz",
        trial_seed(wire(sol_swap({}, PublicKey::known(programs::kJupiterZProgram))), sells_sol, swapped()));
  write(folder, "route_okx", trial_seed(wire(sol_swap({}, PublicKey::known(programs::kOkxProgram))), sells_sol, swapped()));
  write(folder, "fee_picked_zero", trial_seed(ordinary, sells_sol, swapped(), 0));
  write(folder, "static_third_token_rent",
        trial_seed(wire(sol_swap({create_ata(kWallet, kWallet, kOther)})), sells_sol, swapped()));
  write(folder, "node_answers_not_json", trial_seed(ordinary, sells_sol, "<html>busy</html>", answers.simulation));
  // The body is proper JSON, but it holds an error in place of a result, unlike the page of HTML
  // in the seed before.
  write(folder, "node_error_before",
        trial_seed(ordinary, sells_sol, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32005,"message":"Node is behind"}})",
                   answers.simulation));
  // The states before the run are good, so it is the run's own error that has to be noticed.
  write(folder, "node_run_failed", trial_seed(ordinary, sells_sol, answers.accounts, failed));
  write(folder, "node_without_account_states", trial_seed(ordinary, sells_sol, answers.accounts, without_states));
  write(folder, "node_short_of_accounts", trial_seed(ordinary, sells_sol, answers.accounts, short_of_accounts));
  write(folder, "quote_under_the_slippage_asked",
        trial_seed(ordinary, sells_sol, swapped(), 10'000, Amounts{kOut, 999'974, 50}));
  write(folder, "quote_at_the_slippage_asked",
        trial_seed(ordinary, sells_sol, swapped(), 10'000, Amounts{kOut, 999'975, 50}));
}


// The transaction the landing target looks up, made as that target makes it.
struct Looked {
  std::string id;
  PublicKey blockhash;
};
// The wallet here is a 1 followed by zeros, not `kWallet`, and sends one lamport to itself. The id
// comes from the signature bytes alone, so it does not depend on the message.
Looked looked_up() {
  bytes::Pubkey wallet{};
  wallet[0] = 1;
  bytes::Pubkey blockhash{};
  blockhash[0] = 3;
  const PublicKey from(wallet);
  bytes::Bytes signed_wire = wire({tx::system_transfer(from, from, 1)}, from);
  // The wire starts with one byte for the signature count, so the sole signature takes bytes 1 to
  // 64. It is filled with 7 to 70, a fixed pattern and no real signature.
  for (std::size_t i = 0; i < 64; ++i) signed_wire[1 + i] = static_cast<std::uint8_t>(i + 7);
  return {codec::base58_encode(*tx::first_signature(signed_wire)), PublicKey(blockhash)};
}

std::string result(const nlohmann::json& value) {
  return nlohmann::json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", value}}.dump();
}
// A list with one status at slot 7, which lies between the noted slot 5 and the lifetime's end at
// 10. Without `err` the transaction counts as having succeeded.
std::string status(const char* confirmation, nlohmann::json err = nullptr) {
  return envelope(nlohmann::json::array(
      {{{"slot", 7}, {"confirmations", nullptr}, {"err", err}, {"confirmationStatus", confirmation}}}));
}

// How the landing target notes the transaction: bit 0 with its id, bit 1 a
// durable nonce; bit 2 the node's history goes round.
enum Noted : std::uint8_t { kByWallet = 0, kById = 1, kByNonce = 2, kGoesRound = 4 };

// What the node answers to each question. The defaults describe a node that has never seen the
// transaction, so a seed changes just the answers its verdict depends on.
struct NodeSays {
  // A null in the list means that the node does not know the signature. The first and the later
  // look are kept apart, so a transaction can appear or vanish between them.
  std::string first_status = envelope(nlohmann::json::array({nullptr}));
  std::string later_status = envelope(nlohmann::json::array({nullptr}));
  // The seeds use this height of 100 from both sides: a last valid height of 90 is already past,
  // and 150 is still to come.
  std::string height = result(100);
  std::string nonce = envelope(nullptr);
  // One entry per page of the wallet's history. The default is a single empty page, which is a
  // readable answer and not a failure.
  std::vector<std::string> history = {result(nlohmann::json::array())};
  std::vector<std::string> transactions = {result(nullptr)};
  std::string send = result("");
  std::string finalized_slot = result(10);
  // The first block the node still has. 0 means that its history reaches back past the noted slot.
  std::string first_block = result(0);
  // How far an earlier look got: the end of the lifetime it read and the
  // signature its search stopped at.
  std::uint64_t kept_end = 0;
  std::string kept_before;
};

// Noted at slot 5; the lifetime ends by slot 10.
constexpr std::uint64_t kNotedSlot = 5;

bytes::Bytes text(const std::string& s) { return bytes::Bytes(s.begin(), s.end()); }

// Writes the note first, then the answers in a fixed order that the target must read alike. The
// bodies are framed, and the two lists have a count byte in front, so a list can hold 255 bodies
// at most.
bytes::Bytes landing_seed(std::uint8_t noted, std::uint64_t last_valid_height, const NodeSays& says) {
  bytes::Bytes out;
  out.push_back(noted);
  u64(out, last_valid_height);
  u64(out, kNotedSlot);
  u64(out, says.kept_end);
  framed(out, text(says.kept_before));
  for (const std::string* body : {&says.first_status, &says.later_status, &says.height, &says.nonce}) {
    framed(out, text(*body));
  }
  for (const auto* bodies : {&says.history, &says.transactions}) {
    out.push_back(static_cast<std::uint8_t>(bodies->size()));
    for (const std::string& body : *bodies) framed(out, text(body));
  }
  for (const std::string* body : {&says.send, &says.finalized_slot, &says.first_block}) framed(out, text(*body));
  return out;
}

// A full page of the wallet's history, all after the lifetime's end (slot
// 10): its entries cost nothing but the page, so their level is left out to
// keep the page within one framed answer.
std::string full_page(char name) {
  // 1,000 entries are the most a node returns for one request, so a full page means that older
  // ones may follow. The signatures run from `A0` to `A999` for the name A. At about 30 characters
  // an entry, the page takes some 31,000 bytes, within the 65,535 that a frame can hold.
  nlohmann::json page = nlohmann::json::array();
  for (std::size_t i = 0; i < 1000; ++i) page.push_back({{"signature", name + std::to_string(i)}, {"slot", 20}});
  return result(page);
}

void landing_seeds(const fs::path& folder) {
  const Looked looked = looked_up();
  const nlohmann::json failed = {{"InstructionError", {0, {{"Custom", 1}}}}};
  const std::string confirmed = status("confirmed");
  // The base for the seeds below: nothing is known of the transaction, and a send would be
  // answered with its own id.
  NodeSays says;
  says.send = result(looked.id);
  // Works on a copy, so a change made for one seed does not leak into the next.
  const auto with = [&](auto change) {
    NodeSays changed = says;
    change(changed);
    return changed;
  };
  // A nonce account of 80 bytes: version at 0, state at 4, authority at 8 and the stored nonce at
  // 40. It holds the blockhash of the transaction looked for, which means the nonce has not been
  // used up yet.
  bytes::Bytes unmoved(80, 0);
  unmoved[0] = 1;
  unmoved[4] = 1;  // initialised
  std::memcpy(unmoved.data() + 40, looked.blockhash.bytes().data(), 32);
  const auto nonce_account = [](const bytes::Bytes& data) {
    // 1,447,680 lamports are what an account of 80 bytes needs to be free of rent.
    return envelope({{"lamports", 1'447'680},
                     {"owner", std::string(tx::kSystemProgram)},
                     {"data", {codec::base64_encode(data), "base64"}},
                     {"executable", false},
                     {"rentEpoch", 0},
                     {"space", data.size()}});
  };
  const char* other = "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d";
  // The looked-for id stands second among the signatures. The history lists a transaction by its
  // first signature, here `other`, so the match shows only once the transaction itself is fetched.
  const auto found = [&](nlohmann::json err) {
    return result({{"slot", 7}, {"transaction", {{"signatures", {other, looked.id}}}}, {"meta", {{"err", err}}}});
  };
  // A transaction of the wallet that is not the one looked for.
  const auto someone_elses = [](const char* signature) {
    return result({{"slot", 7}, {"transaction", {{"signatures", {signature}}}}, {"meta", {{"err", nullptr}}}});
  };
  // The wallet's entries, each a signature, its slot and its level.
  const auto entries = [](std::vector<std::tuple<const char*, int, const char*>> list) {
    nlohmann::json page = nlohmann::json::array();
    for (const auto& [signature, slot, confirmation] : list) {
      page.push_back(
          {{"signature", signature}, {"slot", slot}, {"err", nullptr}, {"confirmationStatus", confirmation}});
    }
    return result(page);
  };
  // One entry at slot 7, inside the stretch between the noted slot and the lifetime's end.
  const auto history = [&](const char* confirmation) { return entries({{other, 7, confirmation}}); };

  write(folder, "landed_confirmed", landing_seed(kById, 90, with([&](NodeSays& n) { n.first_status = confirmed; })));
  write(folder, "landed_finalized",
        landing_seed(kById, 90, with([&](NodeSays& n) { n.first_status = status("finalized"); })));
  write(folder, "failed_on_chain",
        landing_seed(kById, 90, with([&](NodeSays& n) { n.first_status = status("confirmed", failed); })));
  write(folder, "processed_is_pending",
        landing_seed(kById, 150, with([&](NodeSays& n) { n.first_status = status("processed"); })));
  // The lifetime is over by height, but the second look still finds the transaction processed, so
  // it cannot be called expired.
  write(folder, "processed_past_its_lifetime_is_pending", landing_seed(kById, 90, with([&](NodeSays& n) {
                                                          n.first_status = status("processed");
                                                          n.later_status = status("processed");
                                                        })));
  // The later status keeps its default of null: the node saw the transaction once, then lost it,
  // and its lifetime has passed.
  write(folder, "processed_then_dropped",
        landing_seed(kById, 90, with([&](NodeSays& n) { n.first_status = status("processed"); })));
  write(folder, "unseen_within_its_lifetime", landing_seed(kById, 150, says));
  // Differs from the seed before by the last valid height alone: 90 is below the node's 100, and
  // 150 is not.
  write(folder, "expired_by_height", landing_seed(kById, 90, says));
  // Unknown at the first look, past its height, then confirmed at the second. This is why the
  // status has to be asked again after the height.
  write(folder, "landed_between_the_questions",
        landing_seed(kById, 90, with([&](NodeSays& n) { n.later_status = confirmed; })));
  // A durable nonce has no last valid height, so 0 is given. The default answer says that the
  // nonce account does not exist.
  write(folder, "expired_by_nonce", landing_seed(kById | kByNonce, 0, says));
  write(folder, "nonce_unmoved_is_pending",
        landing_seed(kById | kByNonce, 0, with([&](NodeSays& n) { n.nonce = nonce_account(unmoved); })));
  write(folder, "status_unreadable",
        landing_seed(kById, 90, with([&](NodeSays& n) { n.first_status = "<html>busy</html>"; })));
  // Both looks at the status are unreadable, so the fetched transaction is the one source that can
  // still tell that it landed.
  write(folder, "landed_by_its_record", landing_seed(kById, 90, with([&](NodeSays& n) {
                                          n.first_status = "<html>busy</html>";
                                          n.later_status = "<html>busy</html>";
                                          n.transactions = {found(nullptr)};
                                        })));
  // The node's blocks begin at slot 6, after the noted slot 5, so a search that finds nothing has
  // not covered the whole stretch.
  write(folder, "by_id_history_cut_above_the_note",
        landing_seed(kById, 90, with([&](NodeSays& n) { n.first_block = result(6); })));
  write(folder, "by_wallet_landed", landing_seed(kByWallet, 90, with([&](NodeSays& n) {
                                                   n.history = {history("finalized")};
                                                   n.transactions = {found(nullptr)};
                                                 })));
  write(folder, "by_wallet_failed", landing_seed(kByWallet, 90, with([&](NodeSays& n) {
                                                   n.history = {history("finalized")};
                                                   n.transactions = {found(failed)};
                                                 })));
  write(folder, "by_wallet_expired", landing_seed(kByWallet, 90, says));
  write(folder, "by_wallet_within_its_lifetime", landing_seed(kByWallet, 150, says));
  // A last valid height of 0 without the nonce flag: the note gives neither a height nor a nonce
  // by which the lifetime could end.
  write(folder, "by_wallet_without_a_lifetime", landing_seed(kByWallet, 0, says));
  write(folder, "by_wallet_processed_in_the_stretch",
        landing_seed(kByWallet, 90, with([&](NodeSays& n) { n.history = {history("processed")}; })));
  // The node lists one of the stretch it does not show yet: the search reads
  // on but keeps its place before it.
  write(folder, "by_wallet_not_shown_yet", landing_seed(kByWallet, 90, with([&](NodeSays& n) {
                                            // Slot 12 is after the lifetime and slot 4 before the
                                            // note, so two entries lie in the stretch. The two
                                            // transaction answers are for them in turn: nothing
                                            // yet for `other`, and a different transaction for
                                            // `older`.
                                            n.history = {entries({{"later", 12, "finalized"},
                                                                  {other, 7, "finalized"},
                                                                  {"older", 6, "finalized"},
                                                                  {"earlier", 4, "finalized"}})};
                                            n.transactions = {result(nullptr), someone_elses("older")};
                                          })));
  write(folder, "by_wallet_history_cut_above_the_note",
        landing_seed(kByWallet, 90, with([&](NodeSays& n) { n.first_block = result(6); })));
  // After the lifetime, then another of the wallet's own in the stretch, then
  // below the noted slot: the search ends there, and the one at slot 6 is
  // never fetched.
  write(folder, "by_wallet_passes_the_noted_slot", landing_seed(kByWallet, 90, with([&](NodeSays& n) {
                                                    n.history = {entries({{"later", 12, "finalized"},
                                                                          {other, 7, "finalized"},
                                                                          {"earlier", 4, "finalized"},
                                                                          {"never", 6, "finalized"}})};
                                                    n.transactions = {someone_elses(other)};
                                                  })));
  // The first page has nothing from the stretch, so the match is found only by asking for the page
  // after it.
  write(folder, "by_wallet_landed_past_a_full_page", landing_seed(kByWallet, 90, with([&](NodeSays& n) {
                                                      n.history = {full_page('A'), history("finalized")};
                                                      n.transactions = {found(nullptr)};
                                                    })));
  // The one page again when asked for older ones.
  write(folder, "by_wallet_node_pages_no_further",
        landing_seed(kByWallet, 90, with([&](NodeSays& n) { n.history = {full_page('A')}; })));
  write(folder, "by_wallet_long_history_goes_on_later",
        landing_seed(kByWallet | kGoesRound, 90,
                     with([&](NodeSays& n) { n.history = {full_page('A'), full_page('B')}; })));
  // An earlier look stopped at `A999`, the last entry of a full page, with the lifetime's end read
  // as slot 10. The history given here is what comes after that place, so the first page is not
  // repeated.
  write(folder, "by_wallet_goes_on_from_its_place", landing_seed(kByWallet, 90, with([&](NodeSays& n) {
                                                     n.kept_end = 10;
                                                     n.kept_before = "A999";
                                                     n.history = {history("finalized")};
                                                     n.transactions = {found(nullptr)};
                                                   })));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  // The folders are emptied first, so a seed that is no longer written does not stay behind and
  // fail the replay for want of a row. Files added there by hand are lost as well.
  for (const char* target : {"swap_order_fuzz", "swap_trial_fuzz", "landing_fuzz"}) fs::remove_all(corpus / target);
  order_seeds(corpus / "swap_order_fuzz");
  trial_seeds(corpus / "swap_trial_fuzz");
  landing_seeds(corpus / "landing_fuzz");
  return 0;
}
