#include "core/agents/lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "core/store/paths.hpp"

namespace tarn_core::agents {

namespace fs = std::filesystem;

namespace {

constexpr int kTries = 200;
constexpr auto kPause = std::chrono::milliseconds(25);
constexpr std::chrono::seconds kStaleAfter{11};
// Ample for "<pid> <start time>\n"; anything longer is not ours.
constexpr std::size_t kMaxHolderBytes = 64;

struct Holder {
  long pid = 0;
  unsigned long long start = 0;  // clock ticks after boot, from /proc/<pid>/stat
};

enum class Probe { Gone, Started, Unknown };

// Field 22 of /proc/<pid>/stat (into `start`); Gone only when the process
// does not exist. The name in field 2 may hold spaces and parentheses, so
// fields are counted from its last ')'.
Probe start_time_of(long pid, unsigned long long& start) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ESRCH ? Probe::Gone : Probe::Unknown;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  int err = errno;
  ::close(fd);
  if (n < 0 && err == ESRCH) return Probe::Gone;
  if (n <= 0) return Probe::Unknown;
  std::string_view stat(buf, static_cast<std::size_t>(n));
  auto close_paren = stat.rfind(')');
  if (close_paren == std::string_view::npos) return Probe::Unknown;
  std::string_view rest = stat.substr(close_paren + 1);
  // Fields 3.. follow, each after one space; the start time is field 22.
  for (int field = 3; field < 22; ++field) {
    auto space = rest.find(' ', 1);
    if (space == std::string_view::npos) return Probe::Unknown;
    rest.remove_prefix(space);
  }
  rest.remove_prefix(1);
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), start);
  return ec == std::errc{} ? Probe::Started : Probe::Unknown;
}

// Empty when our own start time cannot be read (no /proc): the others then
// judge the file by its age alone.
std::string holder_text() {
  long pid = static_cast<long>(::getpid());
  unsigned long long start = 0;
  if (start_time_of(pid, start) != Probe::Started) return {};
  return std::to_string(pid) + " " + std::to_string(start) + "\n";
}

// "<pid> <start>\n" exactly; anything else is a file we cannot judge by its holder.
std::optional<Holder> parse_holder(std::string_view text) {
  if (text.empty() || text.back() != '\n') return std::nullopt;
  text.remove_suffix(1);
  auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  Holder h;
  auto p = std::from_chars(text.data(), text.data() + space, h.pid);
  auto s = std::from_chars(text.data() + space + 1, text.data() + text.size(), h.start);
  if (p.ec != std::errc{} || p.ptr != text.data() + space || s.ec != std::errc{} ||
      s.ptr != text.data() + text.size() || h.pid <= 0) {
    return std::nullopt;
  }
  return h;
}

// The holder's process is gone, or its pid now belongs to a later process.
bool holder_gone(const Holder& h) {
  unsigned long long start = 0;
  switch (start_time_of(h.pid, start)) {
    case Probe::Gone: return ::access("/proc/self/stat", R_OK) == 0;  // else /proc is not there to ask
    case Probe::Started: return start != h.start;
    case Probe::Unknown: return false;
  }
  return false;
}

FileIdentity identity(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_mtim}; }

bool same_file(const struct stat& st, const FileIdentity& id) {
  return st.st_dev == id.dev && st.st_ino == id.ino && st.st_mtim.tv_sec == id.mtime.tv_sec &&
         st.st_mtim.tv_nsec == id.mtime.tv_nsec;
}

// Deletes the file only while it is still the one we looked at, so that a
// lock another process created in the meantime survives.
void remove_if_same(const fs::path& path, const FileIdentity& id) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && same_file(st, id)) ::unlink(path.c_str());
}

// How long ago the file was last modified. A time in the future counts by
// its distance too: a clock set back must not leave a lock that never ages.
std::chrono::nanoseconds age_of(const struct stat& st) {
  auto mtime = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto diff = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch) - mtime;
  return diff < diff.zero() ? -diff : diff;
}

}  // namespace

Lock::~Lock() { release(); }

Lock::Lock(Lock&& other) noexcept : path_(std::move(other.path_)), id_(other.id_) {
  other.path_.clear();
}

Lock& Lock::operator=(Lock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    id_ = other.id_;
    other.path_.clear();
  }
  return *this;
}

void Lock::release() {
  if (path_.empty()) return;
  remove_if_same(path_, id_);
  path_.clear();
}

fs::path lock_path() { return store::config_dir() / "agents.lock"; }

namespace {

// Whether the lock file there now was left behind: its holder is gone, or
// (for a file we cannot judge by its holder) it is old. Deletes it if so.
bool remove_if_left_behind(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // A planted link is judged by its own age, never followed.
    struct stat st;
    if (errno == ELOOP && ::lstat(path.c_str(), &st) == 0 && age_of(st) >= kStaleAfter) {
      remove_if_same(path, identity(st));
      return true;
    }
    return false;
  }
  struct stat st;
  char buf[kMaxHolderBytes + 1];
  ssize_t n = -1;
  bool known = ::fstat(fd, &st) == 0;
  if (known && S_ISREG(st.st_mode)) n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (!known) return false;
  auto holder = n > 0 && static_cast<std::size_t>(n) <= kMaxHolderBytes
                    ? parse_holder(std::string_view(buf, static_cast<std::size_t>(n)))
                    : std::nullopt;
  if ((holder && holder_gone(*holder)) || age_of(st) >= kStaleAfter) {
    remove_if_same(path, identity(st));
    return true;
  }
  return false;
}

}  // namespace

Result<Lock> lock() {
  fs::path path = lock_path();
  if (fs::path parent = path.parent_path(); !parent.empty()) {
    TARN_TRY(store::create_private_dirs(parent));
    store::close_own_folder(parent);
  }
  const std::string holder = holder_text();
  for (int attempt = 0; attempt < kTries; ++attempt) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      // Written before the identity is taken: the write moves the
      // modification time that is part of it.
      bool written = store::write_all(fd, holder).ok();
      struct stat st;
      bool known = written && ::fstat(fd, &st) == 0;
      ::close(fd);
      if (known) return Lock(path, identity(st));
      // Without its identity we could never release it safely.
      ::unlink(path.c_str());
    } else if (remove_if_left_behind(path)) {
      continue;
    }
    std::this_thread::sleep_for(kPause);
  }
  return Error::message("agent store is busy");
}

}  // namespace tarn_core::agents
