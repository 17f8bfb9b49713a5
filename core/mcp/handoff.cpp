#include "core/mcp/handoff.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "core/agents/check.hpp"
#include "core/agents/policy.hpp"
#include "core/agents/tasks.hpp"
#include "core/mcp/run.hpp"
#include "core/model/signer_vars.hpp"
#include "core/net/rpc.hpp"
#include "core/model/text.hpp"
#include "core/tx/token.hpp"

extern char** environ;

namespace tarn_core::mcp {

namespace fs = std::filesystem;
namespace sv = signer_vars;

namespace {

constexpr std::string_view kVaultName = "tarn-vault";

// A mint's decimals as the chain holds them; `what` names the mint in the
// reason ("the swap's input mint").
Result<std::uint8_t> chain_decimals(const std::string& rpc_url, const std::string& mint, std::string_view what) {
  auto fail = [&](const std::string& why) {
    return Error::message("cannot read the decimals of " + std::string(what) + " " + mint + " (" + why + ")");
  };
  const rpc::Rpc client = rpc::Rpc::with_endpoints(rpc_url, {}, std::nullopt);
  auto account = client.get_account(mint);
  if (!account) return fail(account.error().text());
  if (!*account) return fail("no such account on this cluster");
  const auto decimals = tx::mint_decimals((*account)->owner, (*account)->data);
  if (!decimals) return fail("the account is not a token mint");
  return *decimals;
}

// Without them the wallet would read the amount with SOL's nine decimals:
// 10 of a six-decimal token would be ordered as 10,000.
Result<std::string> swap_input_decimals(const std::string& rpc_url, const agents::Task& task) {
  const std::string mint(agents::arg(task.args, "in_mint"));
  auto decimals = chain_decimals(rpc_url, mint, "the swap's input mint");
  if (!decimals) return Error::message(decimals.error().text() + "; the wallet was not opened");
  if (auto amount = check_amount(task.args, *decimals); !amount) {
    return Error::message(amount.error().text() + "; the wallet was not opened");
  }
  return std::to_string(*decimals);
}

bool regular_file(const fs::path& path) {
  struct stat st;
  return path.is_absolute() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<fs::path> own_folder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !self.is_absolute()) return std::nullopt;
  return self.parent_path();
}

// The wallet refuses a task's request that carries a TARN_ variable the
// hand-off did not write, so none of this server's own passes through: the
// wallet finds its data folder and translations by itself.
bool dropped_from_child(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  return name.starts_with("TARN_");
}

void write_errno(int fd, int err) {
  while (::write(fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
}

// Double fork: the wallet is re-parented at once, so the tool server never
// holds a finished child; the middle process is reaped here. The pipe
// carries the error of a failed exec back, and closes on a successful one.
Status start_detached(const fs::path& program, const std::vector<std::string>& environment) {
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string path = program.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};

  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return Error::io_errno(errno);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(null_fd);
    return Error::io_errno(err);
  }

  const pid_t middle = ::fork();
  if (middle == 0) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      if (::dup2(null_fd, STDIN_FILENO) < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0) {
        write_errno(report[1], errno);
        ::_exit(127);
      }
      // Whatever a library opened without close-on-exec stays here too.
      ::close_range(3, UINT_MAX, CLOSE_RANGE_CLOEXEC);
      ::execve(argv[0], argv, envp.data());
      write_errno(report[1], errno);
      ::_exit(127);
    }
    if (child < 0) write_errno(report[1], errno);
    ::_exit(0);
  }
  const int fork_errno = errno;
  ::close(report[1]);
  ::close(null_fd);
  if (middle < 0) {
    ::close(report[0]);
    return Error::io_errno(fork_errno);
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int child_errno = 0;
  ssize_t got = 0;
  do {
    got = ::read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) return Error::io_errno(child_errno);
  return {};
}

}  // namespace

Result<std::uint8_t> token_send_decimals(const nlohmann::json& args, const std::string& rpc_url) {
  TARN_TRY(validate_write_args("wallet_send_token", args));
  auto decimals = chain_decimals(rpc_url, std::string(agents::arg(args, "mint")), "the mint");
  if (!decimals) return std::move(decimals).error();
  // The chain decides how the amount is read; a request that expects other
  // decimals means another amount than the one that would leave.
  if (const auto it = args.find("decimals"); it != args.end() && !it->is_null()) {
    const auto given = detail::arg_u64(args, "decimals");
    if (!given) return Error::message("decimals must be a whole number");
    if (*given != *decimals) {
      return Error::message("decimals " + std::to_string(*given) + " do not match the mint's " +
                            std::to_string(*decimals) + " decimals on this cluster");
    }
  }
  TARN_TRY(check_amount(args, *decimals));
  return *decimals;
}

Result<VaultRequest> vault_request(const agents::Agent& agent, const agents::Task& task, const std::string& rpc_url) {
  VaultRequest request;
  for (auto& [variable, value] : agents::env_expectations(task.tool, task.args)) {
    request.emplace_back(std::string(variable), std::move(value));
  }
  // Exactly the variables the wallet's check lets a request of this task set.
  for (std::string_view variable : agents::chain_read_variables(task.tool, task.args)) {
    if (variable == sv::kSendDecimals) {
      auto send_decimals = token_send_decimals(task.args, rpc_url);
      if (!send_decimals) return Error::message(send_decimals.error().text() + "; the wallet was not opened");
      request.emplace_back(variable, std::to_string(*send_decimals));
    } else if (variable == sv::kSwapInDecimals) {
      auto in_decimals = swap_input_decimals(rpc_url, task);
      if (!in_decimals) return std::move(in_decimals).error();
      request.emplace_back(variable, std::move(*in_decimals));
    } else {
      return Error::message("no reading of " + std::string(variable) + " from the chain; the wallet was not opened");
    }
  }
  request.emplace_back(sv::kActiveId, agent.wallet_id);
  request.emplace_back(sv::kAgentTask, task.id);
  return request;
}

Result<fs::path> find_vault_program() {
  std::vector<fs::path> candidates;
  if (auto bin = text::env_raw("TARN_VAULT_BIN"); bin && !bin->empty()) candidates.emplace_back(*bin);
  if (auto folder = own_folder()) candidates.push_back(*folder / kVaultName);
  // Without a home of its own the search never looks in a shared folder.
  if (auto home = text::env_raw("HOME"); home && !home->empty()) {
    candidates.push_back(fs::path(*home) / ".local" / "bin" / kVaultName);
  }
  candidates.push_back(fs::path("/usr/bin") / kVaultName);
  // Empty and relative PATH entries name the working directory, which an
  // agent may be able to write in.
  if (auto path = text::env_raw("PATH")) {
    std::string_view rest = *path;
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) candidates.push_back(fs::path(dir) / kVaultName);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const fs::path& c : candidates) {
    if (regular_file(c)) return c;
  }
  return Error::message(std::string(kVaultNotInstalled));
}

std::vector<std::string> vault_environment(const VaultRequest& request) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (!dropped_from_child(*e)) out.emplace_back(*e);
  }
  out.push_back(std::string(sv::kSigner) + "=1");
  for (const auto& [variable, value] : request) {
    if (!value.empty()) out.push_back(variable + "=" + value);
  }
  return out;
}

Status spawn_vault(const VaultRequest& request) {
  auto program = find_vault_program();
  if (!program) return std::move(program).error();
  for (const auto& [variable, value] : request) {
    // The environment would cut the value short, and the wallet would act on less.
    if (value.find('\0') != std::string::npos) {
      return Error::message(variable + " holds a NUL character; the wallet was not opened");
    }
  }
  return start_detached(*program, vault_environment(request));
}

Result<agents::Task> open_task(const agents::Agent& agent, const agents::Task& task, const std::string& rpc_url) {
  auto request = vault_request(agent, task, rpc_url);
  if (!request) return std::move(request).error();
  return agents::mark_opened(task.id, [&](const agents::Task&) { return spawn_vault(*request); });
}

}  // namespace tarn_core::mcp
