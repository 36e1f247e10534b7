/*
 * Measures per-thread costs of this process over a stretch of work. The constructor lists the
 * threads in /proc/self/task, records each one's name and, where the kernel allows it, opens a
 * perf counter on the raw_syscalls sys_enter tracepoint for that thread. Read then samples every
 * listed thread's syscall count, CPU clock and context switches. Between subtracts a before
 * reading from an after reading and divides by the units of work, sorting each thread into caller,
 * peer or others. Threads started after construction are never read, because Read walks only the
 * map filled by the constructor.
 */
#include "bench/process_costs.h"

#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {
namespace {

// The kernel's number for the tracepoint every system call passes; -1 where it cannot be read.
long SyscallTracepointId() {
  // The tracing filesystem is mounted either on its own or under debugfs, so both places are tried
  // in turn.
  for (const char* path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                           "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
    std::ifstream in(path);
    long id = -1;
    if (in >> id) return id;
  }
  return -1;
}

// Opens a counting, not sampling, counter for one thread on any CPU, with no group; the
// descriptor's read gives the number of system call entries so far, and -1 means the counter could
// not be opened.
int OpenSyscallCounter(pid_t tid, long tracepoint) {
  perf_event_attr attr{};
  attr.size = sizeof attr;
  attr.type = PERF_TYPE_TRACEPOINT;
  attr.config = static_cast<uint64_t>(tracepoint);
  attr.sample_period = 0;
  return static_cast<int>(syscall(SYS_perf_event_open, &attr, tid, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

std::map<pid_t, bool> Threads() {
  std::map<pid_t, bool> threads;
  if (DIR* dir = opendir("/proc/self/task")) {
    // Only entries that start with a digit are thread ids, which skips "." and "..".
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
        threads[static_cast<pid_t>(std::atol(entry->d_name))] = true;
    }
    closedir(dir);
  }
  return threads;
}

// A thread's CPU clock as the kernel numbers it (the same number pthread_getcpuclockid gives).
uint64_t ThreadCpuNs(pid_t tid) {
  const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6);
  timespec t{};
  // A thread that has ended gives 0 here, and Between relies on that to skip it.
  if (clock_gettime(clock, &t) != 0) return 0;
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

uint64_t ThreadSwitches(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  uint64_t total = 0;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      total += std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10);
  }
  return total;
}

}  // namespace

ProcessCosts::ProcessCosts() {
  const long tracepoint = SyscallTracepointId();
  countsSyscalls_ = tracepoint >= 0;
  for (const auto& [tid, unused] : Threads()) {
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::getline(comm, names_[tid]);
    // Once one counter fails, later threads get no counter at all, because syscall counting is all
    // or nothing.
    int fd = countsSyscalls_ ? OpenSyscallCounter(tid, tracepoint) : -1;
    if (fd < 0) countsSyscalls_ = false;
    syscallCounters_[tid] = fd;
  }
  // A partial set would leave threads uncounted, so every descriptor that did open is closed and
  // the counters are turned off.
  if (!countsSyscalls_) {
    for (auto& [tid, fd] : syscallCounters_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }
}

ProcessCosts::~ProcessCosts() {
  for (const auto& [tid, fd] : syscallCounters_)
    if (fd >= 0) close(fd);
}

ProcessCosts::Reading ProcessCosts::Read(Edge edge) const {
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  Reading reading;
  auto readCalls = [&](pid_t tid, int fd) {
    uint64_t count = 0;
    // A failed read leaves that thread's syscall count at 0.
    if (fd >= 0 && read(fd, &count, sizeof count) == sizeof count) reading[tid].syscalls = count;
  };
  const auto own = syscallCounters_.find(self);
  // After the work, the calling thread's counter is read first, and before the work it is read
  // last, so the other reads' own system calls fall outside the measured stretch.
  if (edge == Edge::kAfter && own != syscallCounters_.end()) readCalls(self, own->second);
  for (const auto& [tid, fd] : syscallCounters_) {
    if (tid != self) readCalls(tid, fd);
    ThreadReading& r = reading[tid];
    r.cpuNs = ThreadCpuNs(tid);
    r.switches = ThreadSwitches(tid);
  }
  if (edge == Edge::kBefore && own != syscallCounters_.end()) readCalls(self, own->second);
  return reading;
}

CostSplit ProcessCosts::Between(const Reading& before, const Reading& after, double units,
                                const std::string& peerName) const {
  CostSplit split;
  // With zero or negative units, an all-zero split is returned rather than dividing by them.
  if (units <= 0) return split;
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  for (const auto& [tid, end] : after) {
    const auto start = before.find(tid);
    // A thread that ended meanwhile reads 0 afterwards: nothing of it can be told.
    if (start == before.end() || end.cpuNs < start->second.cpuNs) continue;
    const auto name = names_.find(tid);
    // With an empty peerName no thread counts as a peer, so everyone but the caller goes to
    // others.
    const bool peer = !peerName.empty() && name != names_.end() && name->second == peerName;
    Cost& to = tid == self ? split.caller : peer ? split.peer : split.others;
    // The change in nanoseconds becomes microseconds per unit: for example, 2 000 000 ns over 1000
    // round trips is 2 us each.
    to.cpuUs += static_cast<double>(end.cpuNs - start->second.cpuNs) / 1000.0 / units;
    to.switches += static_cast<double>(end.switches - start->second.switches) / units;
    to.syscalls += static_cast<double>(end.syscalls - start->second.syscalls) / units;
  }
  return split;
}

}  // namespace bench
