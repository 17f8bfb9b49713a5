/*
 * Turns the texts of a signing request into one MintPlan value, or into a refusal with its reason.
 * parse_mint_plan settles the action first, then runs the readers in a fixed order on the same
 * plan, and the first failure ends the parse. Later readers lean on earlier ones: the program
 * decides the metadata limits, and the decimals scale the supply and the fee cap. The plan's own
 * methods derive its extension set and its list of powers from the fields filled in this way. A
 * plan already stored in the request is handed out without another parse.
 */
#include "ui/pages/signer/plans/mint_plan.hpp"

#include <limits>
#include <type_traits>

#include "core/model/codec.hpp"
#include "core/model/digits.hpp"
#include "core/model/format.hpp"
#include "core/model/jsonio.hpp"
#include "core/model/shown_text.hpp"
#include "core/model/text.hpp"
#include "core/tx/metadata.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/plans/values.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;

namespace {

// The order must match MintAction, as an index here is cast to the enum and back: "burn" sits at
// 3, the value of MintAction::Burn. A new action needs its word at the same position.
constexpr std::string_view kActionWords[] = {"create", "update",      "mintmore",      "burn",
                                             "close",  "revoke_mint", "revoke_freeze", "revoke_update"};

// The highest transfer fee the token program accepts: all of a transfer.
constexpr std::uint16_t kMaxFeeBps = 10'000;
// A request's text quoted in a refusal: enough to recognise it, on one line.
constexpr std::size_t kQuotedChars = 48;

std::string in_quotes(std::string_view text) {
  return "\u201c" + tc::decode::one_line(text, kQuotedChars) + "\u201d";
}

tc::Error refusal(const std::string& text) { return tc::Error::message(text + " Nothing was signed."); }

// The type picks the reader: the interest rate is an int16 and may be negative, the transfer fee
// is a uint16.
template <class Int>
std::optional<Int> whole_number(std::string_view text) {
  if constexpr (std::is_signed_v<Int>) {
    return tc::text::signed_digits<Int>(text);
  } else {
    return tc::text::plus_digits<Int>(text);
  }
}

// A number the request may leave out: empty gives `fallback`, anything that
// is not such a number is refused.
template <class Int>
tc::Result<Int> number_or(const SignerRequest& request, std::string_view variable, Int fallback,
                          std::string_view what) {
  const std::string& text = request.text(variable);
  if (text.empty()) return fallback;
  if (auto value = whole_number<Int>(text)) return *value;
  return refusal("The " + std::string(what) + " " + in_quotes(text) + " is not a whole number this mint can hold.");
}

// The window's flag words, and their plain opposites; any other word is
// refused rather than read as "no".
tc::Result<bool> flag_of(const SignerRequest& request, std::string_view variable, std::string_view what) {
  // The words are compared exactly, so "True" or "on" is refused. An empty text, as when the
  // variable is left out, counts as no.
  const std::string& v = request.text(variable);
  if (v == "1" || v == "true" || v == "TRUE" || v == "yes") return true;
  if (v.empty() || v == "0" || v == "false" || v == "FALSE" || v == "no") return false;
  return refusal("The request's \u201c" + std::string(what) + "\u201d reads " + in_quotes(v) + ", neither yes nor no.");
}

tc::Result<tc::tx::PublicKey> address_of(std::string_view text, std::string_view what) {
  auto key = tc::tx::PublicKey::parse(text);
  if (!key) return refusal("The " + std::string(what) + " " + in_quotes(text) + " is not an address.");
  return *key;
}

// A text that goes into the mint as it is shown: one that would be shown
// otherwise (a hidden character, a line break, bad UTF-8) is refused.
tc::Status shown_whole(std::string_view text, std::string_view what) {
  // Compares the text with its cleaned form. The largest size_t as limit keeps one_line from
  // cutting, so length alone does not fail here; the byte limits for SPL Token come in read_texts.
  if (tc::decode::one_line(text, std::numeric_limits<std::size_t>::max()) == text) return {};
  return refusal("The token's " + std::string(what) + " holds characters that cannot be shown.");
}

// The token program the request names; a word neither program answers to is refused.
tc::Result<tc::tx::PublicKey> program_of(const SignerRequest& request) {
  const std::string& value = request.text(sv::kMintProgram);
  // Only the words are matched in lower case. The program constants are compared with the text as
  // given, because Solana addresses are base58, where case matters. An empty text gives
  // Token-2022.
  const std::string lower = tc::text::ascii_lower(value);
  if (lower == "spl" || lower == "token" || value == kSplTokenProgram) return tc::tx::ids::kTokenProgram;
  if (value.empty() || lower == "token-2022" || lower == "token2022" || lower == "2022" ||
      value == kToken2022Program) {
    return tc::tx::ids::kToken2022Program;
  }
  return refusal("The token program " + in_quotes(value) + " is neither SPL Token nor Token-2022.");
}

// The request's authority for a fee power: the wallet when not given.
tc::Result<MintHolder> holder_of(const SignerRequest& request, std::string_view variable, std::string_view what) {
  // A key equal to the wallet's address stays a Key here, as the wallet is not known at this
  // point; by_holder folds it into the wallet later.
  const std::string& text = request.text(variable);
  if (text.empty()) return MintHolder{};
  auto key = address_of(text, what);
  if (!key) return std::move(key).error();
  return MintHolder{MintHolder::Key, *key};
}

// Written from the front: GCC 12 warns falsely about an insert into a string.
std::string thousands(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  // A comma goes in where the count of digits left is a multiple of three: 12500 has three left at
  // index 2, giving "12,500". The i > 0 test keeps 100000 from starting with a comma.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// The readers of parse_mint_plan, in the order the request is judged; each
// fills its part of the plan or refuses with the reason.

// The mint every action but create works on, and the token program.
tc::Status read_mint_and_program(const SignerRequest& request, MintPlan& plan) {
  // A create leaves plan.mint unset even when the request names a mint. For the other actions, a
  // plan that parses has it set.
  if (plan.action != MintAction::Create) {
    const std::string& mint = request.text(sv::kMintMint);
    if (mint.empty()) return tc::Error::message(plan.action == MintAction::Update ? "Need a mint to update" : "Need a mint");
    auto key = address_of(mint, "mint");
    if (!key) return std::move(key).error();
    plan.mint = *key;
  }
  // Read whatever the action is, so an unknown program word refuses a burn too. For an existing
  // mint this is the program the request names, not one looked up on the chain.
  auto program = program_of(request);
  if (!program) return std::move(program).error();
  plan.program = *program;
  return {};
}

// The metadata's texts: a create fills in a name and symbol not given.
tc::Status read_texts(const SignerRequest& request, MintPlan& plan) {
  plan.name = request.text(sv::kMintName);
  plan.symbol = request.text(sv::kMintSymbol);
  plan.uri = request.text(sv::kMintUri);
  // Filled in before the checks below, so that they judge the texts the plan will carry.
  if (plan.action == MintAction::Create) {
    if (plan.name.empty()) plan.name = "Token";
    if (plan.symbol.empty()) plan.symbol = "TOKEN";
  }
  TARN_TRY(shown_whole(plan.name, "name"));
  TARN_TRY(shown_whole(plan.symbol, "symbol"));
  TARN_TRY(shown_whole(plan.uri, "URI"));
  // The key is both the name stored in plan.fields and the word a refusal uses, and the order of
  // the rows is the order of the lines on the sheet.
  const std::pair<const char*, std::string_view> fields[] = {
      {"description", sv::kMintDesc}, {"website", sv::kMintWebsite}, {"twitter", sv::kMintTwitter},
      {"telegram", sv::kMintTelegram}, {"discord", sv::kMintDiscord}, {"github", sv::kMintGithub},
      {"tags", sv::kMintTags}};
  for (const auto& [key, variable] : fields) {
    std::string value = request.text(variable);
    if (value.empty()) continue;
    TARN_TRY(shown_whole(value, key));
    plan.fields.emplace_back(key, std::move(value));
  }
  // The classic metadata record cuts longer texts: what is signed must be what is shown.
  if (plan.classic()) {
    const struct {
      const std::string& text;
      std::size_t most;
      const char* what;
    } limits[] = {{plan.name, tc::tx::kMaxMetadataName, "name"},
                  {plan.symbol, tc::tx::kMaxMetadataSymbol, "symbol"},
                  {plan.uri, tc::tx::kMaxMetadataUri, "URI"}};
    // The limits count bytes, not characters: a name of ten two-byte letters counts as 20.
    for (const auto& limit : limits) {
      if (limit.text.size() > limit.most) {
        return refusal("The token's " + std::string(limit.what) + " is longer than the " +
                       std::to_string(limit.most) + " bytes an SPL Token's metadata holds.");
      }
    }
  }
  return {};
}

// A new mint's decimals, and the supply a create mints or the amount mint more and burn move.
tc::Status read_amounts(const SignerRequest& request, MintPlan& plan) {
  const std::string& decimals = request.text(sv::kMintDecimals);
  // Without a text plan.decimals keeps its default of 6. This comes before the supply, which is
  // scaled by it.
  if (!decimals.empty()) {
    auto parsed = decimals_text(decimals);
    if (!parsed) return refusal("The decimals " + in_quotes(decimals) + " are not a whole number from 0 to 255.");
    plan.decimals = *parsed;
  }
  const std::string supply = request.text(sv::kMintSupply).empty() ? "0" : request.text(sv::kMintSupply);
  auto exact = parse_decimal(supply);
  if (exact) plan.supply = *exact;
  if (plan.action == MintAction::Create) {
    // One result carries two failures, a text that is no decimal and a decimal that cannot be
    // expressed in the new mint's decimals, so the refusal can quote either reason. A supply of
    // 1.5 with 6 decimals gives 1500000.
    auto raw = exact ? exact->in_decimals(plan.decimals) : tc::Result<std::uint64_t>(std::move(exact).error());
    if (!raw) {
      return refusal("The supply " + in_quotes(supply) + " is not an amount with " + std::to_string(plan.decimals) +
                     " decimals (" + raw.error().text() + ").");
    }
    plan.supply_raw = *raw;
  } else if (!exact && (plan.action == MintAction::MintMore || plan.action == MintAction::Burn)) {
    // Only the two actions that move an amount refuse one that does not read; the other actions on
    // an existing mint pass over it and plan.supply keeps its default.
    return refusal("The amount " + in_quotes(supply) + " is not an amount (" + exact.error().text() + ").");
  }
  return {};
}

// The transfer fee, its cap and its two authorities, and the interest rate.
tc::Status read_fee_and_interest(const SignerRequest& request, MintPlan& plan) {
  auto fee_bps = number_or<std::uint16_t>(request, sv::kMintFeeBps, 0, "transfer fee");
  if (!fee_bps) return std::move(fee_bps).error();
  // A uint16 reaches 65535, so values above the limit can parse and have to be stopped here: 10000
  // passes, 12500 is refused as "12,500 basis points".
  if (*fee_bps > kMaxFeeBps) {
    return refusal("A transfer fee of " + thousands(*fee_bps) + " basis points is more than all of a transfer (" +
                   thousands(kMaxFeeBps) + ").");
  }
  plan.fee_bps = *fee_bps;
  auto interest = number_or<std::int16_t>(request, sv::kMintInterest, 0, "interest rate");
  if (!interest) return std::move(interest).error();
  plan.interest_rate = *interest;
  const std::string& fee_max = request.text(sv::kMintFeeMax);
  // Empty and "0" both leave the cap at kNoFeeCap, so a written "0" means no upper limit, not a
  // cap of nothing.
  if (!fee_max.empty() && fee_max != "0") {
    // Needs the decimals from read_amounts: "5" with 6 decimals becomes 5000000 raw units. Run
    // before that reader, it would scale by the default 6 whatever the request says.
    auto raw = tc::format::parse_ui_amount(fee_max, plan.decimals);
    if (!raw) {
      return refusal("The maximum transfer fee " + in_quotes(fee_max) + " is not an amount with " +
                     std::to_string(plan.decimals) + " decimals.");
    }
    plan.fee_max = *raw;
  }
  auto fee_config = holder_of(request, sv::kMintFeeAuth, "transfer-fee authority");
  if (!fee_config) return std::move(fee_config).error();
  plan.fee_config_authority = *fee_config;
  auto fee_withdraw = holder_of(request, sv::kMintFeeWithdraw, "fee withdraw authority");
  if (!fee_withdraw) return std::move(fee_withdraw).error();
  plan.fee_withdraw_authority = *fee_withdraw;
  return {};
}

// The extensions switched on and the authorities given up.
tc::Status read_switches(const SignerRequest& request, MintPlan& plan) {
  // Each row ties a variable to the plan field it sets. A new extension switch needs a row here
  // and its place in extensions(), and in authorities() if it brings a power.
  const struct {
    const char* variable;
    const char* what;
    bool* out;
  } flags[] = {{sv::kMintClose, "close authority", &plan.close_authority},
               {sv::kMintDelegate, "permanent delegate", &plan.permanent_delegate},
               {sv::kMintSoulbound, "non-transferable", &plan.non_transferable},
               {sv::kMintFrozen, "accounts start frozen", &plan.default_frozen}};
  for (const auto& f : flags) {
    auto set = flag_of(request, f.variable, f.what);
    if (!set) return std::move(set).error();
    *f.out = *set;
  }
  bool revoke_mint = false;
  bool revoke_freeze = false;
  bool revoke_update = false;
  // The first two rows write the same bool, which is why the loop combines with "or": a yes in one
  // is not undone by a "no" or an empty text in the other.
  const struct {
    const char* variable;
    const char* what;
    bool* out;
  } revokes[] = {{sv::kMintRevoke, "give up the authorities", &revoke_mint},
                 {sv::kMintRevokeMint, "give up the mint authority", &revoke_mint},
                 {sv::kMintRevokeFreeze, "give up the freeze authority", &revoke_freeze},
                 {sv::kMintRevokeUpdate, "give up the update authority", &revoke_update}};
  for (const auto& r : revokes) {
    auto set = flag_of(request, r.variable, r.what);
    if (!set) return std::move(set).error();
    *r.out = *r.out || *set;
  }
  // Only the kind changes and the key stays at its default, so powers given up compare equal and
  // by_holder puts them in one group. A power not given up here stays with the wallet.
  if (revoke_mint) plan.mint_authority.kind = MintHolder::Nobody;
  if (revoke_freeze) plan.freeze_authority.kind = MintHolder::Nobody;
  if (revoke_update) plan.update_authority.kind = MintHolder::Nobody;
  return {};
}

// A create's powers that would be given to nobody, or to a key with no fee
// to govern, and extensions an SPL Token mint cannot hold: refused, not
// dropped.
tc::Status refuse_powers_without_holder(const SignerRequest& request, const MintPlan& plan) {
  const bool create = plan.action == MintAction::Create;
  const std::string& fee_max = request.text(sv::kMintFeeMax);
  // A maximum of "0" counts as not given, as in read_fee_and_interest: without a fee it passes,
  // while a maximum of "5" is refused.
  if (create && plan.fee_bps == 0) {
    if (!request.text(sv::kMintFeeAuth).empty() || !request.text(sv::kMintFeeWithdraw).empty() ||
        (!fee_max.empty() && fee_max != "0")) {
      return refusal("A transfer-fee authority or maximum is given, but no transfer fee.");
    }
  }
  if (create && plan.classic()) {
    // Judges the filled plan, so the fee, the interest and the switches must have been read
    // before. create_lines lists extensions only for Token-2022, so one let through here would be
    // missing from the sheet.
    const auto set = plan.extensions();
    if (set.transfer_fee || set.close_authority || set.permanent_delegate || set.non_transferable ||
        set.default_frozen || set.interest_bearing) {
      return refusal("An SPL Token mint cannot hold a transfer fee, interest, close authority, permanent delegate, "
                     "non-transferable or frozen-by-default setting: those need Token-2022.");
    }
  }
  return {};
}

// The new mint's key, when the request gives one.
tc::Status read_given_key(const SignerRequest& request, MintPlan& plan) {
  // Only a create takes the key, so given_address stays unset for the other actions.
  if (plan.action == MintAction::Create) plan.secret = request.mint_secret;
  if (plan.secret) {
    // The pair is built here for its address, which the sheet shows as the new mint. This also
    // makes an unreadable key fail while the request is parsed.
    auto key = mint_keypair(plan.secret);
    if (!key) return refusal("The new mint's key does not read: " + key.error().text() + ".");
    auto address = tc::tx::PublicKey::parse(key->address());
    if (!address) return std::move(address).error();
    plan.given_address = *address;
  }
  return {};
}

}  // namespace

std::optional<tc::tx::PublicKey> MintHolder::with(const tc::tx::PublicKey& wallet) const {
  switch (kind) {
    case Nobody: return std::nullopt;
    case Wallet: return wallet;
    case Key: return key;
  }
  return std::nullopt;
}

// The kind is tested first, because the key of a Wallet or Nobody holder is only a default and
// says nothing about who holds the power.
bool MintHolder::other_than(std::string_view wallet) const { return kind == Key && key.text() != wallet; }

bool MintPlan::classic() const { return program == tc::tx::ids::kTokenProgram; }

tc::tx::MintExtensionSet MintPlan::extensions() const {
  tc::tx::MintExtensionSet set;
  // The fee and the interest rate have no switch of their own: a value other than 0 turns the
  // extension on. A cap or a fee authority alone does not.
  set.transfer_fee = fee_bps > 0;
  set.close_authority = close_authority;
  set.permanent_delegate = permanent_delegate;
  set.non_transferable = non_transferable;
  set.default_frozen = default_frozen;
  set.interest_bearing = interest_rate != 0;
  return set;
}

std::vector<MintAuthority> MintPlan::authorities() const {
  // The order built here carries through by_holder into the sentences of the sheet. A Token-2022
  // mint with a fee and no other extension gives Mint, Freeze, FeeConfig, FeeWithdraw, Update,
  // Pointer.
  std::vector<MintAuthority> out{{MintPower::Mint, mint_authority}, {MintPower::Freeze, freeze_authority}};
  if (!classic() && fee_bps > 0) {
    out.push_back({MintPower::FeeConfig, fee_config_authority});
    out.push_back({MintPower::FeeWithdraw, fee_withdraw_authority});
  }
  out.push_back({MintPower::Update, update_authority});
  // The powers after this point exist only for Token-2022. They get the default holder, the
  // wallet, as the plan has no field that names another.
  if (classic()) return out;
  if (close_authority) out.push_back({MintPower::Close, MintHolder{}});
  if (permanent_delegate) out.push_back({MintPower::Delegate, MintHolder{}});
  if (interest_rate != 0) out.push_back({MintPower::Interest, MintHolder{}});
  out.push_back({MintPower::Pointer, MintHolder{}});
  return out;
}

tc::Result<MintAction> mint_action(std::string_view text) {
  if (text.empty()) return MintAction::Create;
  for (std::size_t i = 0; i < std::size(kActionWords); ++i) {
    if (text == kActionWords[i]) return static_cast<MintAction>(i);
  }
  return tc::Error::message("Unknown token action \"" + tc::decode::one_line(text, kQuotedChars) +
                            "\": nothing was signed");
}

std::string_view mint_action_word(MintAction action) { return kActionWords[static_cast<int>(action)]; }

tc::Result<MintPlan> mint_plan(const SignerRequest& request) {
  // The stored plan wins, so callers at different steps work from the same values.
  if (request.mint) return *request.mint;
  return parse_mint_plan(request);
}

tc::Result<MintPlan> parse_mint_plan(const SignerRequest& request) {
  auto action = mint_action(request.text(sv::kMintAction));
  if (!action) return std::move(action).error();
  MintPlan plan;
  plan.action = *action;
  TARN_TRY(read_mint_and_program(request, plan));
  TARN_TRY(read_texts(request, plan));
  TARN_TRY(read_amounts(request, plan));
  TARN_TRY(read_fee_and_interest(request, plan));
  TARN_TRY(read_switches(request, plan));
  TARN_TRY(refuse_powers_without_holder(request, plan));
  TARN_TRY(read_given_key(request, plan));
  return plan;
}

tc::Result<tc::keypair::Keypair> mint_keypair(const SharedSecret& given) {
  // A call without a key makes a new one, so a caller that needs the same address twice has to
  // keep the pair.
  if (!given || given->empty()) return tc::keypair::Keypair::generate();
  const tc::bytes::SecretBytes& secret = *given;
  // The two forms are told apart by parsing: a JSON array is a list of byte values, and other
  // text, even digits that are valid JSON, falls through to base58.
  if (auto list = tc::jsonio::parse(secret.view()); list && list->is_array()) {
    auto bytes = secret_byte_list(*list);
    if (!bytes) return std::move(bytes).error();
    // The length picks the reading: 32 bytes are a seed the pair is derived from, 64 bytes the
    // full secret key. Another length is refused, and the same holds for base58 below.
    if (bytes->size() == tc::keypair::Keypair::kSeedBytes) return tc::keypair::Keypair::from_seed32(bytes->span());
    if (bytes->size() == tc::keypair::Keypair::kSecretBytes) return tc::keypair::Keypair::from_secret64(bytes->span());
    return tc::Error::message("Mint secret must be 32 or 64 bytes");
  }
  auto decoded = tc::codec::base58_decode_secret(secret.view());
  if (!decoded) return tc::Error::message("Mint secret is not valid base58");
  if (decoded->size() == tc::keypair::Keypair::kSeedBytes) return tc::keypair::Keypair::from_seed32(decoded->span());
  if (decoded->size() == tc::keypair::Keypair::kSecretBytes) {
    return tc::keypair::Keypair::from_secret64(decoded->span());
  }
  return tc::Error::message("Mint secret must be a 64-byte keypair");
}

}  // namespace tarn_vault::pages::signer
