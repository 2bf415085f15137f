#include "spreadsheet/io/pending_outputs.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace tw::sheet {
namespace {

constexpr size_t kMaxName = 255;
constexpr const char* kMark = ".tw";  // then the maker's process id, '-' and mkstemp's six characters

// What a signal handler may read: fixed slots of plain bytes, claimed and released atomically. Process-
// wide by nature, as signal handlers are.
struct Slots {
  static constexpr int kCount = 32;
  enum State : int { Free, Writing, InUse };
  std::array<std::atomic<int>, kCount> state{};
  std::array<std::array<char, PATH_MAX>, kCount> paths{};
};
Slots& slots() {
  static Slots s;
  return s;
}

void removeAndEnd(int sig) {
  Slots& s = slots();
  for (int i = 0; i < Slots::kCount; ++i) {
    if (s.state[i].load() == Slots::InUse) ::unlink(s.paths[i].data());
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;  // someone else's
      struct sigaction sa {};
      sa.sa_handler = removeAndEnd;
      sigemptyset(&sa.sa_mask);
      ::sigaction(sig, &sa, nullptr);
    }
  });
}

// The cut of `name` to at most `bytes` bytes that does not split a UTF-8 character.
std::string cutName(const std::string& name, size_t bytes) {
  if (name.size() <= bytes) return name;
  size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

// The process id in one of our temporary names, or 0 when the name is not one.
pid_t makerOf(const char* name) {
  const size_t len = std::strlen(name);
  if (name[0] != '.' || len < 12) return 0;
  const char* mark = nullptr;
  for (const char* p = std::strstr(name, kMark); p; p = std::strstr(p + 1, kMark)) mark = p;
  if (!mark || name + len - mark < 11 || name[len - 7] != '-') return 0;
  long pid = 0;
  for (const char* p = mark + 3; p < name + len - 7; ++p) {
    if (*p < '0' || *p > '9' || pid > 1 << 30) return 0;
    pid = pid * 10 + (*p - '0');
  }
  return pid_t(pid);
}

// When the process `pid` started, in clock ticks since boot; -1 when no such process runs.
long long startOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  const size_t name = line.rfind(')');  // the command name may hold spaces and parentheses
  if (name == std::string::npos) return -1;
  std::istringstream fields(line.substr(name + 1));
  std::string field;
  for (int i = 3; i < 22 && fields >> field;) ++i;  // fields 3 to 21
  long long ticks = -1;
  fields >> ticks;
  return ticks;
}

// When the system started, in seconds since the epoch.
long long bootTime() {
  std::ifstream stat("/proc/stat");
  std::string key;
  long long value = 0;
  while (stat >> key) {
    if (key == "btime" && stat >> value) return value;
    stat.ignore(1 << 20, '\n');
  }
  return 0;
}

// The time a file was last written, in clock ticks since boot.
long long ticksSinceBoot(const struct timespec& when, long long boot) {
  const long long hz = ::sysconf(_SC_CLK_TCK);
  return (when.tv_sec - boot) * hz + when.tv_nsec / (1000000000LL / hz);
}

}  // namespace

std::string pendingOutputPattern(const std::string& folder, const std::string& fileName) {
  const std::string tail = kMark + std::to_string(::getpid()) + "-XXXXXX";
  const std::string name = "." + cutName(fileName, kMaxName - 1 - tail.size()) + tail;
  return (folder.empty() ? std::string(".") : folder) + "/" + name;
}

PendingOutput::PendingOutput(const std::string& path) {
  installHandlers();
  if (path.size() >= PATH_MAX) return;
  Slots& s = slots();
  for (int i = 0; i < Slots::kCount; ++i) {
    int expected = Slots::Free;
    // Claimed first, readable by the handler only once the path is whole.
    if (!s.state[i].compare_exchange_strong(expected, Slots::Writing)) continue;
    std::memcpy(s.paths[i].data(), path.c_str(), path.size() + 1);
    s.state[i].store(Slots::InUse);
    slot_ = i;
    return;
  }
}

PendingOutput::~PendingOutput() {
  if (slot_ >= 0) slots().state[slot_].store(Slots::Free);
}

void removeStalePendingOutputs(const std::string& folder) {
  const std::string dir = folder.empty() ? "." : folder;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const long long boot = bootTime();
  while (const dirent* e = ::readdir(d)) {
    const pid_t pid = makerOf(e->d_name);
    if (pid == 0) continue;
    const std::string path = dir + "/" + e->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // The maker is gone when no process has its id, or the one that has it started after the file
    // was last written to.
    const long long started = startOf(pid);
    if (started < 0 || started > ticksSinceBoot(st.st_mtim, boot)) ::unlink(path.c_str());
  }
  ::closedir(d);
}

}  // namespace tw::sheet
