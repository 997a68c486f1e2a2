#include "image/worker.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "base/log.hpp"
#include "image/protocol.hpp"

namespace image {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kChunk = std::size_t{64} << 10;
// A wait status that reads as "exited with status 255".
constexpr int kUnknownEnd = 255 << 8;

std::string systemError(std::string_view what, int error) { return std::string(what) + ": " + std::strerror(error); }

// A descriptor, closed when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { close(); }

  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

base::Result<Pipe> makePipe() {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC) != 0) return base::fail(systemError("pipe", errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// The started worker; killed and reaped on every way out, so no call leaves
// a zombie behind.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reap();
    }
  }

  // The wait status once the worker has ended by `deadline`; nothing when it
  // is still running then.
  std::optional<int> waitUntil(Clock::time_point deadline) {
    auto pause = std::chrono::microseconds(200);
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return status;
      }
      // Reaped by someone else (SIGCHLD ignored): how it ended is unknown,
      // so it counts as a failure, never as success.
      if (done < 0 && errno != EINTR) {
        pid_ = -1;
        return kUnknownEnd;
      }
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(10'000));
    }
  }

 private:
  void reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  pid_t pid_;
};

base::Result<pid_t> spawn(const WorkerOptions& options, int in, int out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  // Nothing else of the server's reaches the worker: not a connection that
  // a library opened without close-on-exec, not another upload's pipe.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // The server ignores SIGPIPE and may block signals in its threads; the
  // worker starts with neither.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string name(kWorkerName);
  std::string memory = std::to_string(options.maxMemory);
  char* argv[] = {name.data(), memory.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  const int started = ::posix_spawn(&pid, options.path.c_str(), &actions, &attr, argv, envp);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return base::fail(systemError("cannot start " + options.path, started));
  return pid;
}

// SIGPIPE held back on this thread while it writes to the worker: a worker
// that stops reading must give EPIPE, not end a process that does not ignore
// the signal. A SIGPIPE raised meanwhile is taken off before the mask goes.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
  ~PipeSignalHeld() {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1 && sigismember(&before_, SIGPIPE) == 0) {
      const timespec now{};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

 private:
  sigset_t pipe_;
  sigset_t before_;
};

enum class Ended { answered, timedOut, tooLong };

struct Exchange {
  Ended ended = Ended::answered;
  std::string reply;
};

// Writes `request` to `toChild` while reading `fromChild` to its end, both at
// once: a worker may answer (or stop) before it has read everything, and a
// reply larger than the pipe's buffer must not wait for the write to finish.
base::Result<Exchange> exchange(Fd toChild, const Fd& fromChild, std::string_view request, Clock::time_point deadline) {
  ::fcntl(toChild.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(fromChild.get(), F_SETFL, O_NONBLOCK);
  PipeSignalHeld held;
  Exchange out;
  std::size_t written = 0;
  std::string buffer(kChunk, '\0');
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      out.ended = Ended::timedOut;
      return out;
    }
    pollfd fds[2] = {{fromChild.get(), POLLIN, 0}, {toChild.get(), POLLOUT, 0}};
    const int ready = ::poll(fds, toChild.open() ? 2 : 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) return base::fail(systemError("poll", errno));
    if (ready <= 0) continue;

    if (toChild.open() && fds[1].revents != 0) {
      const std::size_t size = std::min(kChunk, request.size() - written);
      const ssize_t sent = ::write(toChild.get(), request.data() + written, size);
      if (sent > 0) written += static_cast<std::size_t>(sent);
      // EPIPE: the worker stopped reading; its exit or answer says why.
      if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == request.size()) toChild.close();
    }
    if (fds[0].revents != 0) {
      const ssize_t got = ::read(fromChild.get(), buffer.data(), buffer.size());
      if (got == 0) return out;
      if (got < 0 && errno != EAGAIN && errno != EINTR) return base::fail(systemError("read", errno));
      if (got > 0) out.reply.append(buffer.data(), static_cast<std::size_t>(got));
      if (out.reply.size() > protocol::kMaxReply) {
        out.ended = Ended::tooLong;
        return out;
      }
    }
  }
}

std::string describe(int status) {
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")";
  }
  return "exited with status " + std::to_string(WEXITSTATUS(status));
}

base::Error failedWith(const std::string& cause, const Limits& limits) {
  base::logLine("image: worker " + cause);
  return refusal(Refusal::failed, limits);
}

}  // namespace

base::Result<Variants> Worker::makeVariants(std::string_view bytes, std::span<const int> widths, const Limits& limits,
                                            const Quality& quality) const {
  if (bytes.size() > protocol::kMaxPicture) return base::fail(refusal(Refusal::tooLarge, limits));
  // Refused at once when the queue is full; the caller logs the refusal.
  auto slot = gate_->enter();
  if (!slot) return base::fail(slot.error());
  const auto deadline = Clock::now() + limits.maxTime + options_.grace;
  const std::string request =
      protocol::encodeRequest({bytes, std::vector<int>(widths.begin(), widths.end()), limits, quality});

  auto input = makePipe();
  if (!input) return base::fail(failedWith(input.error().message, limits));
  auto output = makePipe();
  if (!output) return base::fail(failedWith(output.error().message, limits));
  auto pid = spawn(options_, input->read.get(), output->write.get());
  if (!pid) return base::fail(failedWith(pid.error().message, limits));
  Child child(*pid);
  input->read.close();
  output->write.close();

  auto exchanged = exchange(std::move(input->write), output->read, request, deadline);
  output->read.close();
  if (!exchanged) return base::fail(failedWith(exchanged.error().message, limits));
  if (exchanged->ended == Ended::tooLong) {
    return base::fail(failedWith("answered more than " + std::to_string(protocol::kMaxReply) + " bytes", limits));
  }
  const auto status = exchanged->ended == Ended::timedOut ? std::optional<int>() : child.waitUntil(deadline);
  if (!status) {
    base::logLine("image: worker killed after " + std::to_string((limits.maxTime + options_.grace).count()) + " ms");
    return base::fail(refusal(Refusal::tooSlow, limits));
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return base::fail(failedWith(describe(*status), limits));
  auto reply = protocol::decodeReply(exchanged->reply);
  if (!reply) {
    return base::fail(failedWith(
        "answered " + std::to_string(exchanged->reply.size()) + " unusable bytes: " + reply.error().message, limits));
  }
  return std::move(*reply);
}

base::Result<std::string> workerBesideExecutable() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return base::fail("image: cannot read /proc/self/exe: " + error.message());
  auto path = (self.parent_path() / kWorkerName).string();
  if (::access(path.c_str(), X_OK) != 0) return base::fail(systemError("image: no worker at " + path, errno));
  return path;
}

}  // namespace image
