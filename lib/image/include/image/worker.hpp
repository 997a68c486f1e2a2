#pragma once
// Pictures resized in a process of their own. Each call starts the worker
// executable (velbrook-image, cmd/image), hands it the picture on its
// standard input and reads the copies from its standard output (protocol.hpp),
// then reaps it. The server thus never maps the decoders' libraries, keeps
// no decoding peak in its own heap, and outlives a decoder that crashes.
//
// At most GateLimits::workers run at once (worker_gate.hpp): a call beyond
// them waits its turn, or is refused with Refusal::busy when
// GateLimits::queue calls wait already. The time limit counts from the
// worker's start, not from the wait.
//
// The worker is started without a shell, with an empty environment and no
// descriptor of the server's but standard error. It gets Limits::maxTime
// plus `grace` (start-up, the copies' way back): past that it is killed and
// the call answers Refusal::tooSlow. Its address space is capped at
// `maxMemory` (RLIMIT_AS, set by the worker itself before it reads the
// request; 0 for no cap). A worker that crashes, exits non-zero or answers
// anything but a well-formed reply gives Refusal::failed, with one log line
// naming the cause.
//
// Blocking (a phone photo: a few hundred milliseconds); run it off the event
// loop. Thread-safe: each call has its own process, pipes and buffers, and
// leaves no child and no descriptor behind; the calls share the gate.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "image/plan.hpp"
#include "image/variant.hpp"
#include "image/worker_gate.hpp"

namespace image {

// The worker's file name, as installed beside the server.
inline constexpr std::string_view kWorkerName = "velbrook-image";

struct WorkerOptions {
  std::string path;  // the worker executable
  std::uint64_t maxMemory = std::uint64_t{1} << 30;
  std::chrono::milliseconds grace{3000};
  GateLimits gate;
};

class Worker {
 public:
  explicit Worker(WorkerOptions options)
      : options_(std::move(options)), gate_(std::make_unique<WorkerGate>(options_.gate)) {}

  // What makeVariants (variants.hpp) would answer in this process, or
  // Refusal::failed / Refusal::tooSlow / Refusal::busy as above.
  base::Result<Variants> makeVariants(std::string_view bytes, std::span<const int> widths, const Limits& limits = {},
                                      const Quality& quality = {}) const;

  const WorkerGate& gate() const { return *gate_; }

 private:
  WorkerOptions options_;
  std::unique_ptr<WorkerGate> gate_;  // on the heap: a Worker moves, its waiters do not
};

// kWorkerName in the folder of the running executable (/proc/self/exe).
base::Result<std::string> workerBesideExecutable();

}  // namespace image
