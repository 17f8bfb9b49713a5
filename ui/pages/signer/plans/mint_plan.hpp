#pragma once
// A mint studio request read once into values (mint_plan.cpp): the sheet
// shows them (mint_lines.cpp), the vault rules check them and the run signs
// them. Nothing here goes back to the request's texts, and no widget is
// touched.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/keys/keypair.hpp"
#include "core/model/bytes.hpp"
#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/net/token_facts.hpp"
#include "core/tx/public_key.hpp"
#include "core/tx/token.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::pages::signer {

enum class MintAction { Create, Update, MintMore, Burn, Close, RevokeMint, RevokeFreeze, RevokeUpdate };

// "create" (or empty), "update", "mintmore", "burn", "close",
// "revoke_mint", "revoke_freeze", "revoke_update", compared exactly; any
// other word is refused rather than run as a create.
tarn_core::Result<MintAction> mint_action(std::string_view text);
std::string_view mint_action_word(MintAction action);

// Who holds one of a new mint's powers once its transaction has landed.
struct MintHolder {
  enum Kind { Nobody, Wallet, Key } kind = Wallet;
  tarn_core::tx::PublicKey key;  // for Key

  // The key that holds it, the signing wallet's for Wallet; none for Nobody.
  std::optional<tarn_core::tx::PublicKey> with(const tarn_core::tx::PublicKey& wallet) const;
  // A key that is not `wallet` holds it.
  bool other_than(std::string_view wallet) const;

  bool operator==(const MintHolder&) const = default;
};

// The powers over a new mint, in the order the sheet lists them.
enum class MintPower { Mint, Freeze, FeeConfig, FeeWithdraw, Update, Close, Delegate, Interest, Pointer };

struct MintAuthority {
  MintPower power;
  MintHolder holder;

  bool operator==(const MintAuthority&) const = default;
};

// No cap on the transfer fee.
inline constexpr std::uint64_t kNoFeeCap = UINT64_MAX;

struct MintPlan {
  MintAction action = MintAction::Create;
  // The existing mint every action but create works on.
  std::optional<tarn_core::tx::PublicKey> mint;
  // A create writes "Token" and "TOKEN" for what is not given; an update
  // keeps what the mint holds for an empty text.
  std::string name;
  std::string symbol;
  std::string uri;
  std::vector<tarn_core::tx::MetadataPair> fields;  // Token-2022 additional metadata, values not empty
  tarn_core::tx::PublicKey program;                 // the token program of a new mint
  std::uint8_t decimals = 6;                        // a new mint's
  ExactDecimal supply;            // in whole tokens; mint more and burn count it in the mint's own decimals
  std::uint64_t supply_raw = 0;   // a create's supply in `decimals`

  // Token-2022 extensions of a new mint.
  std::uint16_t fee_bps = 0;
  std::uint64_t fee_max = kNoFeeCap;  // raw units
  std::int16_t interest_rate = 0;     // basis points a year
  bool close_authority = false;
  bool permanent_delegate = false;
  bool non_transferable = false;
  bool default_frozen = false;

  // Who holds each power once the create has landed.
  MintHolder mint_authority;
  MintHolder freeze_authority;
  MintHolder update_authority;
  MintHolder fee_config_authority;
  MintHolder fee_withdraw_authority;

  // The new mint's key as given, shared with the request; null: a fresh
  // one. Its address when given.
  SharedSecret secret;
  std::optional<tarn_core::tx::PublicKey> given_address;

  bool classic() const;
  tarn_core::tx::MintExtensionSet extensions() const;
  // Every power a create hands out, with its holder.
  std::vector<MintAuthority> authorities() const;
};

// The mint studio variables, each parsed once. A text that does not parse,
// a value out of range, an extension the program cannot hold or a name the
// metadata cannot hold whole is refused with the reason.
tarn_core::Result<MintPlan> parse_mint_plan(const SignerRequest& request);
// The plan read_request parsed at the start; parsed here for a request built
// without it.
tarn_core::Result<MintPlan> mint_plan(const SignerRequest& request);

// The new mint's key: fresh when `secret` is null or empty, else a JSON list
// of 32 or 64 bytes, else base58 of 32 or 64 bytes.
tarn_core::Result<tarn_core::keypair::Keypair> mint_keypair(const SharedSecret& secret);

// One line of the sheet: a caption, a title and the whole value.
struct MintLine {
  std::string caption;
  std::string title;
  std::string value;
  bool address = false;  // monospace, broken anywhere, never hyphenated

  bool operator==(const MintLine&) const = default;
};

// What a create makes, as the sheet lists it: the new mint's address when
// given, its decimals and metadata, each extension with its values, and each
// power with the whole address of who holds it, the wallet's marked as
// "Your wallet". `wallet` is the paying wallet's address (empty: unknown,
// and every key given counts as another's). Every other action: its mint.
std::vector<MintLine> mint_lines(const MintPlan& plan, std::string_view wallet);

// The acknowledgement box's words when a create gives a power to a key that
// is not `wallet`, saying what that key can do; empty when none does.
std::string mint_ack_words(const MintPlan& plan, std::string_view wallet);

// The chain facts an action on an existing mint is reviewed with: the
// mint's decimals and symbol, and for a burn the wallet's token holdings.
// The wallet's account of the plan's mint that a studio burn burns from: its
// first one; null when it has none.
const tarn_core::rpc::TokenBalance* studio_holding(const MintPlan& plan,
                                                   const std::vector<tarn_core::rpc::TokenBalance>& holdings);
// What that account holds, in raw units; nothing when there is none or its
// amount does not read.
std::optional<std::uint64_t> studio_held(const MintPlan& plan, const std::vector<tarn_core::rpc::TokenBalance>& holdings);

struct MintChainFacts {
  tarn_core::Result<tarn_core::rpc::MintFacts> mint = tarn_core::rpc::MintFacts{};
  std::optional<tarn_core::Result<std::vector<tarn_core::rpc::TokenBalance>>> holdings;
};

// The chain facts the review reads for `plan`: its mint when it acts on an
// existing one, and the holdings when it burns.
bool mint_review_reads_mint(const MintPlan& plan);
bool mint_review_reads_holdings(const MintPlan& plan);

// What the review shows of an action on an existing mint, from the chain
// facts read for it: the amount minted or burned in the mint's own units and
// symbol. A value the run would refuse is the error.
tarn_core::Result<std::vector<std::string>> mint_review_lines(const MintPlan& plan, const MintChainFacts& facts);
// The same, reading the facts through `rpc` for the wallet `wallet`.
tarn_core::Result<std::vector<std::string>> mint_review_lines(const MintPlan& plan, const tarn_core::rpc::Rpc& rpc,
                                                              std::string_view wallet);

}  // namespace tarn_vault::pages::signer
