// layer: widget-free
#include "ui/shell/startup_settle.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "core/net/parallel.hpp"
#include "core/store/lock.hpp"
#include "ui/session/endpoints.hpp"

namespace tarn_vault::startup {

namespace outbound = tarn_core::outbound;

tarn_core::rpc::Rpc node_for(const outbound::Note& note) {
  return tarn_core::rpc::Rpc::with_endpoints(note.node, {}, ctx::expected_genesis(note.cluster));
}

outbound::NodeFor through(const tarn_core::rpc::Rpc& window_node) {
  struct Shared {
    explicit Shared(tarn_core::rpc::Rpc n) : node(std::move(n)) {}
    tarn_core::rpc::Rpc node;
    std::once_flag asked;
    std::string network;  // empty: the node could not say
  };
  auto shared = std::make_shared<Shared>(window_node);
  return [shared](const outbound::Note& note) {
    if (note.network.empty()) return node_for(note);
    std::call_once(shared->asked, [&] {
      if (auto network = outbound::network_of(shared->node)) shared->network = std::move(*network);
    });
    return note.network == shared->network ? shared->node : node_for(note);
  };
}

namespace {

constexpr std::size_t kSideBySide = 4;
// Where an earlier version kept the landings it found, beside the record.
constexpr const char* kEarlierLandings = "outbound-landed.json";

// Such a file is read into the record by the record's next change; made
// here, so that the ends it holds are told at start like any other.
void take_in_earlier_landings() {
  std::error_code ec;
  if (!std::filesystem::exists(outbound::notes_path().parent_path() / kEarlierLandings, ec)) return;
  auto lock = tarn_core::store::StoreLock::take();
  if (!lock) return;
  if (auto notes = outbound::load_for_change()) (void)outbound::save_notes(*notes);
}

}  // namespace

StartSettled settle_open_notes(const outbound::NodeFor& node, const outbound::Wait& wait) {
  StartSettled out;
  take_in_earlier_landings();
  auto notes = outbound::load_notes();
  if (!notes) {
    out.unreadable = std::move(notes).error();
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

tarn_core::Result<std::vector<outbound::Note>> take_untold(std::string_view wallet) {
  auto notes = outbound::load_notes();
  if (!notes) return std::move(notes).error();
  std::vector<outbound::Note> taken;
  for (auto& note : outbound::untold(*notes, wallet)) {
    // One that cannot be marked now stays untold for the next look.
    auto marked = outbound::mark_told(note.id);
    if (marked && *marked) taken.push_back(std::move(note));
  }
  return taken;
}

}  // namespace tarn_vault::startup
