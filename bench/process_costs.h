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
#include <string>

namespace bench {

// What one thread, or a group of threads, spent per unit of work.
struct Cost {
  double cpuUs = 0;
  double switches = 0;
  double syscalls = 0;  // meaningful only where ProcessCosts::CountsSyscalls
};

// The calling thread's part, the answering side's (the threads of a given name: the server's, a
// raw peer's), and the rest (helpers).
struct CostSplit {
  Cost caller;
  Cost peer;
  Cost others;
  // Both sides of a round trip.
  Cost Sides() const { return Sum(caller, peer); }
  Cost Total() const { return Sum(Sides(), others); }

 private:
  static Cost Sum(const Cost& a, const Cost& b) {
    return {a.cpuUs + b.cpuUs, a.switches + b.switches, a.syscalls + b.syscalls};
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

  // What was spent between two readings, divided by `units`; the caller is the thread that reads,
  // the peer the threads named `peerName`.
  CostSplit Between(const Reading& before, const Reading& after, double units,
                    const std::string& peerName = std::string()) const;

 private:
  std::map<pid_t, int> syscallCounters_;  // thread → perf descriptor
  std::map<pid_t, std::string> names_;
  bool countsSyscalls_ = false;
};

}  // namespace bench
