#pragma once
// The token-account reclaim run: closes a list of the wallet's token
// accounts for their rent, burning what they still hold and first moving
// Token-2022 fees withheld in them to their mint. Worker-thread code: owned
// rows in, a report of what was closed, skipped and failed out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error.hpp"
#include "core/net/rpc.hpp"
#include "core/tx/tx.hpp"
#include "ui/pages/signer/plans/reclaim.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/runs/sign_and_send.hpp"
#include "ui/pages/signer/plans/plan_model.hpp"
#include "ui/session/unlocked.hpp"

namespace tarn_vault::pages::signer {

// In order, each chunk at most 12 instructions.
std::vector<std::vector<ReclaimAccount>> reclaim_chunks(const std::vector<ReclaimAccount>& accounts);

tarn_core::Result<std::vector<tarn_core::tx::Instruction>> reclaim_chunk_instructions(
    const std::vector<ReclaimAccount>& chunk, std::string_view owner);

struct ReclaimReport {
  std::size_t listed = 0;
  std::vector<std::string> closed;
  std::vector<SkippedAccount> skipped;
  std::vector<SkippedAccount> failed;  // the reason is the send's error text
  std::string last_signature;
  std::optional<std::string> refused;  // the chain changed since the sheet: nothing was sent

  bool partial() const { return !closed.empty() && !failed.empty(); }
  // Success: the last signature. Every other outcome: the text that says what
  // was closed, what was not and why.
  tarn_core::Result<std::string> result() const;
};

// The accounts are read again first; when they differ from `shown`, nothing
// is sent. Each transaction passes `before_send` before it leaves; one whose answer is
// lost is looked up until it landed or can no longer land before the run
// goes on, so no account is closed by a second transaction while the first
// may still land. The report is then final.
ReclaimReport run_reclaim(const ReclaimPlan& shown, const std::vector<ReclaimRow>& listed, const tarn_core::rpc::Rpc& rpc,
                          const ctx::Unlocked& wallet, const SignerRequest& request,
                          const BeforeSend& before_send = {}, const tarn_core::outbound::Sleep& sleep = {});

}  // namespace tarn_vault::pages::signer
