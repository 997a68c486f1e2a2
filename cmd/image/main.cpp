// velbrook-image: makes the copies of one uploaded picture for the server
// (image::Worker) and exits. Reads one request on standard input and writes
// one reply on standard output (image/protocol.hpp); a refused picture is a
// reply too. Exits non-zero, with a line on standard error, only when the
// request itself cannot be read or the reply cannot be written.
//
//   velbrook-image <address space cap in bytes, 0 for none>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "image/protocol.hpp"
#include "image/runtime.hpp"
#include "image/variants.hpp"

namespace {

// Set before any byte of the picture is read, hard limit included, so a
// decoder driven astray fails to allocate instead of swapping the machine.
// The address sanitizer reserves terabytes of shadow memory up front: under
// it the cap is left off.
bool capMemory(std::string_view text) {
  std::uint64_t bytes = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
#if !defined(__SANITIZE_ADDRESS__)
  if (bytes == 0) return true;
  const rlimit cap{bytes, bytes};
  return ::setrlimit(RLIMIT_AS, &cap) == 0;
#else
  return true;
#endif
}

bool readAll(int fd, std::string& into, std::size_t bound) {
  char chunk[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    into.append(chunk, static_cast<std::size_t>(got));
    if (into.size() > bound) return false;
  }
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::write(fd, bytes.data(), bytes.size());
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

int failure(std::string_view message) {
  std::cerr << "velbrook-image: " << message << "\n";
  return EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return failure("usage: velbrook-image <address space cap in bytes>");
  if (!capMemory(argv[1])) return failure(std::string("cannot cap memory at ") + argv[1] + ": " + std::strerror(errno));

  std::string message;
  // The request is the picture and a few fields around it.
  if (!readAll(STDIN_FILENO, message, image::protocol::kMaxPicture + 4096)) return failure("cannot read the request");
  auto request = image::protocol::decodeRequest(message);
  if (!request) return failure(request.error().message);

  auto runtime = image::Runtime::start(argv[0]);
  if (!runtime) return failure(runtime.error().message);
  const auto answer =
      image::makeVariants(*runtime, request->picture, request->widths, request->limits, request->quality);
  if (!writeAll(STDOUT_FILENO, image::protocol::encodeReply(answer))) return failure("cannot write the reply");
  return EXIT_SUCCESS;
}
