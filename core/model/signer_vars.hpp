#pragma once
// The names of the signer request's environment variables, in one place:
// tarn-mcp writes them for an agent task, the task check compares them, the
// wallet's signer window reads them once into its request value, and the
// tests set and clear them. Nothing else spells them out.
#include <string_view>

namespace tarn_core::signer_vars {

// The mode flags: which window the wallet program opens.
inline constexpr char kSigner[] = "TARN_SIGNER";
inline constexpr char kCreate[] = "TARN_CREATE";
inline constexpr char kImport[] = "TARN_IMPORT";
inline constexpr char kReveal[] = "TARN_REVEAL";

// The selectors: the wallet that signs and the agent task the request carries.
inline constexpr char kActiveId[] = "TARN_ACTIVE_ID";
inline constexpr char kAgentTask[] = "TARN_AGENT_TASK";

// A send.
inline constexpr char kSendDest[] = "TARN_SEND_DEST";
inline constexpr char kSendAmount[] = "TARN_SEND_AMOUNT";
inline constexpr char kSendMint[] = "TARN_SEND_MINT";
inline constexpr char kSendDecimals[] = "TARN_SEND_DECIMALS";
inline constexpr char kSendSymbol[] = "TARN_SEND_SYMBOL";
inline constexpr char kSendProgram[] = "TARN_SEND_PROGRAM";
inline constexpr char kSendUsd[] = "TARN_SEND_USD";
inline constexpr char kSendMemo[] = "TARN_SEND_MEMO";
inline constexpr char kSendNonce[] = "TARN_SEND_NONCE";

// A swap.
inline constexpr char kSwapIn[] = "TARN_SWAP_IN";
inline constexpr char kSwapOut[] = "TARN_SWAP_OUT";
inline constexpr char kSwapAmount[] = "TARN_SWAP_AMOUNT";
inline constexpr char kSwapInDecimals[] = "TARN_SWAP_IN_DECIMALS";
inline constexpr char kSwapOutDecimals[] = "TARN_SWAP_OUT_DECIMALS";
inline constexpr char kSwapInSymbol[] = "TARN_SWAP_IN_SYMBOL";
inline constexpr char kSwapOutSymbol[] = "TARN_SWAP_OUT_SYMBOL";
inline constexpr char kSwapInIcon[] = "TARN_SWAP_IN_ICON";
inline constexpr char kSwapOutIcon[] = "TARN_SWAP_OUT_ICON";
inline constexpr char kSwapOutAmount[] = "TARN_SWAP_OUT_AMOUNT";
inline constexpr char kSwapRouter[] = "TARN_SWAP_ROUTER";
inline constexpr char kSwapImpact[] = "TARN_SWAP_IMPACT";
inline constexpr char kSwapFee[] = "TARN_SWAP_FEE";

// Staking.
inline constexpr char kStakeAction[] = "TARN_STAKE_ACTION";
inline constexpr char kStakeAmount[] = "TARN_STAKE_AMOUNT";
inline constexpr char kStakeVote[] = "TARN_STAKE_VOTE";
inline constexpr char kUnstakeAccount[] = "TARN_UNSTAKE_ACCOUNT";

// A durable nonce.
inline constexpr char kNonceAction[] = "TARN_NONCE_ACTION";
inline constexpr char kNonceAccount[] = "TARN_NONCE_ACCOUNT";
inline constexpr char kNonceAmount[] = "TARN_NONCE_AMOUNT";

// A token mint.
inline constexpr char kMintAction[] = "TARN_MINT_ACTION";
inline constexpr char kMintSymbol[] = "TARN_MINT_SYMBOL";
inline constexpr char kMintName[] = "TARN_MINT_NAME";
inline constexpr char kMintMint[] = "TARN_MINT_MINT";
inline constexpr char kMintSupply[] = "TARN_MINT_SUPPLY";
inline constexpr char kMintDecimals[] = "TARN_MINT_DECIMALS";
inline constexpr char kMintProgram[] = "TARN_MINT_PROGRAM";
inline constexpr char kMintSecret[] = "TARN_MINT_SECRET";
inline constexpr char kMintUri[] = "TARN_MINT_URI";
inline constexpr char kMintDesc[] = "TARN_MINT_DESC";
inline constexpr char kMintWebsite[] = "TARN_MINT_WEBSITE";
inline constexpr char kMintTwitter[] = "TARN_MINT_TWITTER";
inline constexpr char kMintTelegram[] = "TARN_MINT_TELEGRAM";
inline constexpr char kMintDiscord[] = "TARN_MINT_DISCORD";
inline constexpr char kMintGithub[] = "TARN_MINT_GITHUB";
inline constexpr char kMintTags[] = "TARN_MINT_TAGS";
inline constexpr char kMintFrozen[] = "TARN_MINT_FROZEN";
inline constexpr char kMintSoulbound[] = "TARN_MINT_SOULBOUND";
inline constexpr char kMintRevoke[] = "TARN_MINT_REVOKE";
inline constexpr char kMintRevokeFreeze[] = "TARN_MINT_REVOKE_FREEZE";
inline constexpr char kMintRevokeMint[] = "TARN_MINT_REVOKE_MINT";
inline constexpr char kMintRevokeUpdate[] = "TARN_MINT_REVOKE_UPDATE";
inline constexpr char kMintClose[] = "TARN_MINT_CLOSE";
inline constexpr char kMintDelegate[] = "TARN_MINT_DELEGATE";
inline constexpr char kMintFeeAuth[] = "TARN_MINT_FEE_AUTH";
inline constexpr char kMintFeeBps[] = "TARN_MINT_FEE_BPS";
inline constexpr char kMintFeeMax[] = "TARN_MINT_FEE_MAX";
inline constexpr char kMintFeeWithdraw[] = "TARN_MINT_FEE_WITHDRAW";
inline constexpr char kMintInterest[] = "TARN_MINT_INTEREST";

// A burn.
inline constexpr char kBurnMint[] = "TARN_BURN_MINT";
inline constexpr char kBurnName[] = "TARN_BURN_NAME";
inline constexpr char kBurnAccount[] = "TARN_BURN_ACCOUNT";
inline constexpr char kBurnAmount[] = "TARN_BURN_AMOUNT";
inline constexpr char kBurnProgram[] = "TARN_BURN_PROGRAM";

// Reclaiming rent.
inline constexpr char kReclaimAccounts[] = "TARN_RECLAIM_ACCOUNTS";
inline constexpr char kReclaimCount[] = "TARN_RECLAIM_COUNT";
inline constexpr char kReclaimSol[] = "TARN_RECLAIM_SOL";

// A mass send.
inline constexpr char kMass[] = "TARN_MASS";
inline constexpr char kMassCount[] = "TARN_MASS_COUNT";
inline constexpr char kMassDests[] = "TARN_MASS_DESTS";

// A trading-bot run.
inline constexpr char kBotTask[] = "TARN_BOT_TASK";
inline constexpr char kBotAction[] = "TARN_BOT_ACTION";
inline constexpr char kBotMode[] = "TARN_BOT_MODE";
inline constexpr char kBotMint[] = "TARN_BOT_MINT";
inline constexpr char kBotSymbol[] = "TARN_BOT_SYMBOL";
inline constexpr char kBotCount[] = "TARN_BOT_COUNT";
inline constexpr char kBotTotal[] = "TARN_BOT_TOTAL";

// A dApp request.
inline constexpr char kWcRequest[] = "TARN_WC_REQUEST";
inline constexpr char kWcOrigin[] = "TARN_WC_ORIGIN";
inline constexpr char kWcMethod[] = "TARN_WC_METHOD";
inline constexpr char kWcResult[] = "TARN_WC_RESULT";

// The fee and the caps.
inline constexpr char kPriorityMode[] = "TARN_PRIORITY_MODE";
inline constexpr char kPriorityMicrolamports[] = "TARN_PRIORITY_MICROLAMPORTS";
inline constexpr char kComputeUnits[] = "TARN_COMPUTE_UNITS";
inline constexpr char kTxUsd[] = "TARN_TX_USD";

// The mode flags, in the order the window tests them.
inline constexpr std::string_view kModeFlags[] = {kSigner, kCreate, kImport, kReveal};

// Every variable of a request but the mode flags: the selectors and the
// request families. A new variable is added above and here.
inline constexpr std::string_view kRequestVariables[] = {
    kActiveId, kAgentTask, kSendDest, kSendAmount, kSendMint, kSendDecimals, kSendSymbol, kSendProgram, kSendUsd,
    kSendMemo, kSendNonce, kSwapIn, kSwapOut, kSwapAmount, kSwapInDecimals, kSwapOutDecimals, kSwapInSymbol,
    kSwapOutSymbol, kSwapInIcon, kSwapOutIcon, kSwapOutAmount, kSwapRouter, kSwapImpact, kSwapFee, kStakeAction,
    kStakeAmount, kStakeVote, kUnstakeAccount, kNonceAction, kNonceAccount, kNonceAmount, kMintAction, kMintSymbol,
    kMintName, kMintMint, kMintSupply, kMintDecimals, kMintProgram, kMintSecret, kMintUri, kMintDesc, kMintWebsite,
    kMintTwitter, kMintTelegram, kMintDiscord, kMintGithub, kMintTags, kMintFrozen, kMintSoulbound, kMintRevoke,
    kMintRevokeFreeze, kMintRevokeMint, kMintRevokeUpdate, kMintClose, kMintDelegate, kMintFeeAuth, kMintFeeBps,
    kMintFeeMax, kMintFeeWithdraw, kMintInterest, kBurnMint, kBurnName, kBurnAccount, kBurnAmount, kBurnProgram,
    kReclaimAccounts, kReclaimCount, kReclaimSol, kMass, kMassCount, kMassDests, kBotTask, kBotAction, kBotMode,
    kBotMint, kBotSymbol, kBotCount, kBotTotal, kWcRequest, kWcOrigin, kWcMethod, kWcResult, kPriorityMode,
    kPriorityMicrolamports, kComputeUnits, kTxUsd,
};

}  // namespace tarn_core::signer_vars
