// layer: widget-free
#include "ui/shell/startup_settle.hpp"

#include <vector>

#include "core/agents/check.hpp"
#include "core/agents/claims.hpp"
#include "core/net/parallel.hpp"
#include "ui/session/endpoints.hpp"

namespace tarn_vault::startup {

namespace outbound = tarn_core::outbound;
namespace agents = tarn_core::agents;

tarn_core::rpc::Rpc node_for(const outbound::Note& note) {
  return tarn_core::rpc::Rpc::with_endpoints(note.node, {}, ctx::expected_genesis(note.cluster));
}

namespace {

constexpr std::size_t kSideBySide = 4;

// The agent task's book learns how its run ended.
void record_task(const outbound::Settled& settled) {
  const std::string task = outbound::agent_task_of(settled.note);
  if (task.empty()) return;
  if (settled.landing.state == outbound::Landing::Landed) {
    const std::string& found = settled.landing.signature;
    (void)agents::record_result(task, agents::RunOutcome::signed_with(
                                          found.empty() ? settled.note.sent.signature : found,
                                          settled.note.sent.created));
    return;
  }
  (void)agents::record_result(task, agents::RunOutcome::failed(outbound::landing_text(settled.landing)));
  (void)agents::release_run(task);
}

}  // namespace

StartSettled settle_open_notes(const outbound::NodeFor& node, const outbound::Wait& wait) {
  StartSettled out;
  auto notes = outbound::load_notes();
  if (!notes) {
    out.unreadable = true;
    return out;
  }
  // Side by side: a node that does not answer keeps only its own notes waiting.
  std::vector<outbound::Settling> each(notes->size());
  std::vector<tarn_core::parallel::Job> jobs;
  for (std::size_t i = 0; i < notes->size(); ++i) {
    jobs.push_back([&, i] { each[i] = outbound::settle({(*notes)[i]}, node, wait); });
  }
  tarn_core::parallel::run_all(std::move(jobs), kSideBySide);
  for (const auto& settling : each) {
    for (const auto& settled : settling.settled) {
      // Another look-up settled it first, and told it.
      if (!settled.first) continue;
      record_task(settled);
      ++(settled.landing.state == outbound::Landing::Landed ? out.landed : out.ended);
    }
    out.unknown += settling.unknown.size();
  }
  return out;
}

}  // namespace tarn_vault::startup
