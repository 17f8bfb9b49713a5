#include "ui/pages/signer/runs/dapp_model.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/inspect/send_run.hpp"
#include "core/model/codec.hpp"
#include "core/model/shown_text.hpp"
#include "core/store/paths.hpp"
#include "core/tx/message.hpp"
#include "ui/pages/signer/plans/request.hpp"
#include "ui/pages/signer/review/dapp_request.hpp"

namespace tarn_vault::pages::signer {

namespace tc = tarn_core;
using nlohmann::json;

namespace {

json answer(const DappPlan& plan, std::string signature) {
  return json{{"id", plan.id}, {"method", plan.method}, {"ok", true}, {"signature", std::move(signature)}};
}

// Signs the wallet's slot of a copy of the plan's wire bytes.
tc::Result<tc::tx::SignedWire> sign_one(const tc::bytes::Bytes& wire, const ctx::Unlocked& wallet) {
  auto key = wallet.public_bytes();
  if (!key) return std::move(key).error();
  tc::tx::SignedWire out;
  out.wire = wire;
  TARN_TRY(tc::tx::sign_wire_transaction_with(out.wire, *key, [&wallet](std::span<const std::uint8_t> message) {
    return wallet.sign_message(message);
  }));
  auto first = tc::tx::first_signature(out.wire);
  if (!first) return std::move(first).error();
  out.signature = tc::codec::base58_encode(*first);
  out.base64 = tc::codec::base64_encode(out.wire);
  return out;
}

// Closes a descriptor when the writer leaves.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string hidden_temporary_name(const std::string& name) {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) bits ^= static_cast<std::uint64_t>(::getpid());
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%016llx.tmp", static_cast<long>(::getpid()),
                static_cast<unsigned long long>(bits));
  return "." + name + suffix;
}

// The answer in a file of its own beside the result path, then put in place
// only where nothing is, or over the empty file the launcher made; the folder
// is the one opened, checked again where it really is, so a link swapped into
// the path meanwhile cannot lead the answer into the wallet's folders.
tc::Status write_new_or_empty(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string name = path.filename().string();
  TARN_TRY(tc::store::create_private_dirs(parent));
  Fd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0) return tc::Error::io_errno(errno);
  std::error_code ec;
  const auto real = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(dir.fd), ec);
  if (ec || inside_wallet_folders(real / name)) {
    return tc::Error::message("the folder is inside the wallet's own folders, or cannot be told where it is");
  }

  const std::string tmp = hidden_temporary_name(name);
  Fd out(::openat(dir.fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return tc::Error::io_errno(errno);
  auto fail = [&](tc::Error error) {
    ::unlinkat(dir.fd, tmp.c_str(), 0);
    return error;
  };
  if (::fchmod(out.fd, 0600) != 0) return fail(tc::Error::io_errno(errno));
  if (auto written = tc::store::write_all(out.fd, text); !written) return fail(written.error());
  if (::fsync(out.fd) != 0) return fail(tc::Error::io_errno(errno));

  struct stat st {};
  if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return fail(tc::Error::io_errno(errno));
    // A link, unlike a rename, never replaces what appeared there meanwhile.
    if (::linkat(dir.fd, tmp.c_str(), dir.fd, name.c_str(), 0) != 0) return fail(tc::Error::io_errno(errno));
    ::unlinkat(dir.fd, tmp.c_str(), 0);
  } else if (S_ISREG(st.st_mode) && st.st_size == 0) {
    if (::renameat(dir.fd, tmp.c_str(), dir.fd, name.c_str()) != 0) return fail(tc::Error::io_errno(errno));
  } else {
    return fail(tc::Error::message(S_ISLNK(st.st_mode) ? "it is a symbolic link"
                                                        : "it already holds something; the answer goes only to a "
                                                          "new or empty file"));
  }
  ::fsync(dir.fd);
  return {};
}

}  // namespace

std::string wc_origin(const DappPlan& plan) { return plan.origin.value_or("dApp"); }

tc::Result<json> run_wc(const WcRun& in, const tc::rpc::Rpc& rpc, const ctx::Unlocked& wallet) {
  if (!in.plan) return tc::Error::message("Missing WalletConnect request");
  const DappPlan& plan = *in.plan;
  if (!in.record) return tc::Error::message("No wallet in this vault");
  // The review judged the record's address; a different key must not sign what it passed.
  if (in.record->address != wallet.address) {
    return tc::Error::message("The unlocked wallet is not the one this request was reviewed for");
  }
  const auto reviews = review_wc_request(plan, *in.record, rpc);
  for (const auto& review : reviews) {
    if (auto block = review.first_block()) {
      return tc::Error::message("Blocked by the vault: [" + block->rule + "] " + tc::decode::one_line(block->text()));
    }
  }
  for (const auto& review : reviews) {
    if (review.needs_ack() && !in.ack_given) {
      return tc::Error::message("Tick \u201cI understand the warnings above\u201d first");
    }
  }

  switch (plan.asks) {
    case DappAsk::Message: {
      auto signature = wallet.sign_message(plan.message);
      if (!signature) return std::move(signature).error();
      return answer(plan, tc::codec::base58_encode(*signature));
    }
    case DappAsk::Transactions: {
      // Every transaction is signed before anything is answered: a list that
      // fails part way leaves no trace. A list is never sent.
      json signed_list = json::array();
      std::string last_signature;
      for (const auto& wire : plan.transactions) {
        auto signed_tx = sign_one(wire, wallet);
        if (!signed_tx) return std::move(signed_tx).error();
        signed_list.push_back(signed_tx->base64);
        last_signature = signed_tx->signature;
      }
      json out = answer(plan, std::move(last_signature));
      out["transactions"] = std::move(signed_list);
      return out;
    }
    case DappAsk::Transaction: break;
  }

  if (plan.transactions.size() != 1) return tc::Error::message("dApp did not send a serialized transaction");
  auto signed_tx = sign_one(plan.transactions.front(), wallet);
  if (!signed_tx) return std::move(signed_tx).error();
  if (plan.send) {
    // A trial run first, as for the wallet's own transactions; the answer is
    // this transaction's own signature, which the node must name.
    auto sent = tc::send_run::submit(rpc, signed_tx->wire).signature();
    if (!sent) return std::move(sent).error();
  }
  json out = answer(plan, signed_tx->signature);
  out["transaction"] = signed_tx->base64;
  return out;
}

json wc_rejection(const std::string& id) { return json{{"error", "User rejected"}, {"id", id}, {"ok", false}}; }

std::string wc_answer_text(const json& answer) { return answer.dump(2); }

tc::Status write_wc_answer(const std::filesystem::path& path, const json& answer) {
  if (path.empty()) return {};
  // Checked again: the path may have changed since the request was read.
  if (auto refused = result_path_refusal(path.string())) return tc::Error::message(*refused);
  return write_new_or_empty(path, wc_answer_text(answer));
}

}  // namespace tarn_vault::pages::signer
