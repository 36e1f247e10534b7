// What the threads of this process spend over a stretch of work: each thread's CPU time and
// context switches, and the system calls it makes where the kernel lets this process count them
// (the raw_syscalls tracepoint: as root, or with perf_event_paranoid at -1). A benchmark reads them
// before and after its timed loop and divides by the loop's round trips, so that what a round trip
// costs on each side stands beside its time. Unlike a time, these counts hardly move with the
// machine's load.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>

namespace bench {

// What one thread, or a group of threads, spent per unit of work.
struct Cost {
  double cpuUs = 0;
  double switches = 0;
  double syscalls = 0;  // meaningful only where ProcessCosts::CountsSyscalls
};

// The calling thread's part and the other threads' (the peer's, the server's, their helpers').
struct CostSplit {
  Cost caller;
  Cost others;
  Cost Total() const {
    return {caller.cpuUs + others.cpuUs, caller.switches + others.switches,
            caller.syscalls + others.syscalls};
  }
};

class ProcessCosts {
 public:
  // Opens the counters of every thread the process has now: make it once the peers run.
  ProcessCosts();
  ~ProcessCosts();
  ProcessCosts(const ProcessCosts&) = delete;
  ProcessCosts& operator=(const ProcessCosts&) = delete;

  bool CountsSyscalls() const { return countsSyscalls_; }

  struct ThreadReading {
    uint64_t cpuNs = 0;
    uint64_t switches = 0;
    uint64_t syscalls = 0;
  };
  using Reading = std::map<pid_t, ThreadReading>;
  // Reads every counter. The reading's own system calls stay outside the stretch: the reading
  // before it takes the calling thread's system call counter last, the one after it first.
  enum class Edge { kBefore, kAfter };
  Reading Read(Edge edge) const;

  // What was spent between two readings, divided by `units`; the caller is the thread that reads.
  CostSplit Between(const Reading& before, const Reading& after, double units) const;

 private:
  std::map<pid_t, int> syscallCounters_;  // thread → perf descriptor
  bool countsSyscalls_ = false;
};

}  // namespace bench
