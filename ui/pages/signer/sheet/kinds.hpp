#pragma once
// One row per request kind: what the kind brings to the confirm sheet (its
// first-view chips, its detail rows, its fee rows) and how Sign runs it. A
// kind is its row plus its own files, both in kinds/<kind>.hpp and .cpp;
// kinds.cpp collects the rows. No widget here: the model files read their
// columns without a display.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/model/error.hpp"
#include "core/store/contacts.hpp"
#include "core/store/wallets.hpp"
#include "ui/pages/signer/plans/request.hpp"

namespace tarn_vault::ctx {
struct Unlocked;
}

namespace tarn_vault::pages::signer {

struct FlowPart;
struct DetailRow;
struct Reviewed;
struct ActivityTexts;
struct RunArgs;
struct PreparedRun;
struct ConfirmSheet;
struct ReviewKind;

// What a run's notes keep for the end hook when one lands (runs/end_books.hpp).
using NoteBook = std::map<std::string, std::string>;

// What a kind's detail rows are made from.
struct DetailInputs {
  const SignerRequest& request;
  const std::optional<tarn_core::store::WalletRecord>& payer;
  const std::vector<tarn_core::store::Contact>& contacts;
  const Reviewed* reviewed;
};

// How Sign runs a kind.
enum class RunWay {
  Prepared,  // one run prepared on the main thread, signed on a worker (`prepare`)
  DappFile,  // a dApp's transaction, answered through its result file
  Batches,   // a mass send, paid batch by batch
  Refused,   // not signed in this version
};

struct KindRow {
  RequestKind kind;
  // How the review reads the chain for it and the vault rules judge it at Sign.
  const ReviewKind* review = nullptr;
  // The chips the sheet opens with, before the review reads the chain. None
  // for a dApp: its own block stands there instead.
  std::vector<FlowPart> (*first_view)(const SignerRequest&) = nullptr;
  // The kind's rows after the paying wallet; true when its run signs against
  // the request's durable nonce (shown then).
  bool (*details)(std::vector<DetailRow>&, const DetailInputs&) = nullptr;
  // Paints what the review read of the kind's plan over the first view;
  // true when nothing is left standing in for what was to be read. None for
  // a kind whose review reads no plan of its own.
  bool (*show_reviewed)(ConfirmSheet&, const Reviewed&) = nullptr;
  // The sheet offers a priority-fee picker.
  bool fee_picker = false;
  // The fee is left to Jupiter unless one is picked, for a swap's own units.
  bool fee_by_jupiter = false;
  // The kind places the priority-fee row among its own rows (above a long list).
  bool places_fee_row = false;
  const char* ack_label = "I understand the risks above";
  const char* review_hint = "Checking simulation and mint rules…";
  RunWay run = RunWay::Refused;
  tarn_core::Result<PreparedRun> (*prepare)(const RunArgs&) = nullptr;
  // What its notes keep for the end hook when one lands (the nonce book, the
  // last mint; runs/end_books.hpp); none for most kinds.
  NoteBook (*book)(const ctx::Unlocked&, const ActivityTexts&) = nullptr;
};

// The row of a kind; every kind has one.
const KindRow& kind_row(RequestKind kind);

}  // namespace tarn_vault::pages::signer
