#include "platform/platform_threads.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <type_traits>

#include "platform/signal_table.h"

namespace platform {

static_assert(std::is_same_v<pthread_t, ThreadId>, "a thread is kept as an unsigned long");

bool StartThreadWithoutSignals(ThreadId& thread, void* (*entry)(void*), void* argument, std::size_t stackSize) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, std::max<std::size_t>(stackSize, PTHREAD_STACK_MIN));
  // The thread inherits the signal mask of its maker: every signal blocked while it is made,
  // but the processor faults, which a blocked signal would leave to the kernel's default
  // action, with the terminal still in raw mode.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  for (const SignalRule& rule : SignalTable) {
    if (rule.Action == SignalAction::Fault) sigdelset(&all, rule.Signal);
  }
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const bool started = pthread_create(&thread, &attributes, entry, argument) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
}

void JoinThread(ThreadId thread) { pthread_join(thread, nullptr); }

namespace {

// The most that is read of /proc/self/cgroup and of a cpu.max: a path and two numbers.
constexpr std::size_t MostRead = 4096;

// The text of a small file of the system's, empty where it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text(MostRead, '\0');
  const ssize_t count = read(fd, text.data(), text.size());
  close(fd);
  text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  return text;
}

// The program's control group in the unified hierarchy ("0::/path"), or empty.
std::string OwnControlGroup() {
  const std::string groups = ReadSmallFile("/proc/self/cgroup");
  const std::size_t at = groups.find("0::/");
  if (at == std::string::npos || (at != 0 && groups[at - 1] != '\n')) return {};
  const std::size_t end = groups.find('\n', at);
  std::string group = groups.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
  while (!group.empty() && group.back() == '/') group.pop_back();
  return group;
}

// The whole processors that a cpu.max ("max 100000", or "quota period") grants: none where it
// sets no limit, at least one where it does. A quota of one and a half processors keeps a
// second thread waiting for the quota's next period half the time.
unsigned QuotaProcessors(const std::string& limit) {
  unsigned long long quota = 0;
  unsigned long long period = 0;
  if (std::sscanf(limit.c_str(), "%llu %llu", &quota, &period) != 2 || period == 0) return 0;
  return static_cast<unsigned>(std::max<unsigned long long>(1, quota / period));
}

// The fewest whole processors that a quota grants, from the program's group up to the root of
// the hierarchy that it sees (a container's); 0 where none sets a limit.
unsigned ProcessorsOfQuota() {
  unsigned fewest = 0;
  std::string group = OwnControlGroup();
  for (;;) {
    const unsigned granted = QuotaProcessors(ReadSmallFile("/sys/fs/cgroup" + group + "/cpu.max"));
    if (granted != 0 && (fewest == 0 || granted < fewest)) fewest = granted;
    if (group.empty()) return fewest;
    group.resize(group.rfind('/'));
  }
}

unsigned CountProcessorsGiven() {
  cpu_set_t processors;
  unsigned count = 1;
  if (sched_getaffinity(0, sizeof processors, &processors) == 0) count = std::max(1, CPU_COUNT(&processors));
  const unsigned quota = ProcessorsOfQuota();
  return quota != 0 ? std::min(count, quota) : count;
}

}  // namespace

unsigned ProcessorsGiven() {
  static const unsigned given = CountProcessorsGiven();
  return given;
}

bool SeveralProcessors() { return ProcessorsGiven() >= 2; }

}  // namespace platform
