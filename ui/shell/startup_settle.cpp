// layer: widget-free
#include "ui/shell/startup_settle.hpp"

#include <vector>

#include "core/net/parallel.hpp"
#include "ui/session/endpoints.hpp"

namespace tarn_vault::startup {

namespace outbound = tarn_core::outbound;

tarn_core::rpc::Rpc node_for(const outbound::Note& note) {
  return tarn_core::rpc::Rpc::with_endpoints(note.node, {}, ctx::expected_genesis(note.cluster));
}

namespace {

constexpr std::size_t kSideBySide = 4;

}  // namespace

StartSettled settle_open_notes(const outbound::NodeFor& node, const outbound::Wait& wait) {
  StartSettled out;
  auto notes = outbound::load_notes();
  if (!notes) {
    out.unreadable = true;
    return out;
  }
  std::erase_if(*notes, [](const outbound::Note& n) { return n.end != outbound::End::Open; });
  // Side by side: a node that does not answer keeps only its own notes waiting.
  std::vector<outbound::Settling> each(notes->size());
  std::vector<tarn_core::parallel::Job> jobs;
  for (std::size_t i = 0; i < notes->size(); ++i) {
    jobs.push_back([&, i] { each[i] = outbound::settle({(*notes)[i]}, node, wait); });
  }
  tarn_core::parallel::run_all(std::move(jobs), kSideBySide);
  for (const auto& settling : each) {
    for (const auto& settled : settling.settled) {
      // Another look-up settled it first.
      if (!settled.first) continue;
      ++(settled.landing.state == outbound::Landing::Landed ? out.landed : out.ended);
    }
    out.unknown += settling.unknown.size();
  }
  return out;
}

}  // namespace tarn_vault::startup
