/*
 * Serves files below one directory over HTTP and keeps the loaded ones in memory. serve() turns
 * the request path into a relative path, checks it against the guarded prefixes, and asks find(),
 * which answers from the map or has load() read the disk. A path without a file is handed on with
 * ctx.next(), and such misses are remembered as entries without contents. Requests and the
 * sweeping thread share the map, the miss count and the stop flag under one mutex, and the sweep
 * drops old entries so that changes on disk become visible.
 */
#include "static_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/ascii.hpp"
#include "base/percent_decoding.hpp"
#include "content_coding.hpp"
#include "content_type.hpp"
#include "exchange.hpp"
#include "http_date.hpp"
#include "route_pattern.hpp"

namespace http::detail {
namespace {

std::string_view hackerAnswer() { return "Are you a hacker?"; }

// Sent only when the URL carries the version parameter: a cache may then keep the answer for a
// year without asking again, so a changed file needs a changed URL.
constexpr std::string_view kImmutable = "public, max-age=31536000, immutable";

// Whether the query of `target` holds the parameter `name` with a value.
bool hasQueryParameter(std::string_view target, std::string_view name) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos || name.empty()) return false;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // For the name "v", "v=3" counts (3 characters, more than 2), while "v=" and "vv=3" do not.
    // The name is compared as sent, without decoding.
    if (pair.size() > name.size() + 1 && pair.starts_with(name) && pair[name.size()] == '=') return true;
  }
  return false;
}

// Failures that mean the file is not there. A name too long to exist is
// one of them: any client can send such a name.
bool isAbsence(int error) { return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG; }

// Takes the error number by value, so building the message cannot disturb the errno it reports.
base::Error readError(std::string_view what, const std::string& file, int error) {
  return base::Error{std::string(what) + " " + file + ": " + std::strerror(error)};
}

// Closes the descriptor on every way out of load().
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Decodes first and splits afterwards, so an escaped dot or slash is treated like a plain one:
// "/a/%2e%2e/b\c" becomes "b/c". The result has no leading slash, and an empty result stands for
// the root directory itself.
std::optional<std::string> normaliseFilePath(std::string_view rawPath) {
  // Malformed escapes are kept as they are: such a name simply matches no file.
  const std::string decoded = base::percentDecodedLeniently(rawPath);
  // The system calls stop at a NUL, so "a.txt", NUL, ".png" would open a different file from the
  // one named here.
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  // Backslashes count as separators so that no spelling of ".." escapes.
  std::vector<std::string_view> segments;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const std::size_t cut = rest.find_first_of("/\\");
    const std::string_view segment = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // At the top there is nothing left to drop, so "/../../x" gives "x" and stays below the
      // root.
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string joined;
  for (std::string_view segment : segments) {
    if (!joined.empty()) joined.push_back('/');
    joined.append(segment);
  }
  return joined;
}

// The sweeping thread starts before the body runs, so sweepLoop() must not touch guarded_, which
// is still being filled here.
StaticFiles::StaticFiles(std::string_view prefix, std::string_view directory, StaticOptions options)
    : prefix_(trimTrailingSlashes(prefix)),
      root_(std::filesystem::absolute(std::filesystem::path(directory)).lexically_normal().string()),
      versionParameter_(options.versionParameter),
      shortCacheControl_("public, max-age=" + std::to_string(options.maxAge.count())),
      sweeper_([this] { sweepLoop(); }) {
  // With an empty prefix, passesGuards() builds "/a.css" rather than "//a.css", and serve() strips
  // nothing.
  if (prefix_ == "/") prefix_.clear();
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  for (const std::string& prefix : options.guardedPrefixes) {
    std::string folded;
    for (char c : trimTrailingSlashes(prefix)) folded.push_back(base::ascii::toLower(c));
    guarded_.push_back(std::move(folded));
  }
}

// Refuses a file under a guarded prefix when the request path did not visibly start with that
// prefix. With the guard "/admin", the path "//admin/x" normalises to "/admin/x" and is refused,
// while "/admin/x" itself passes.
bool StaticFiles::passesGuards(std::string_view rawPath, const std::string& relative) const {
  if (guarded_.empty()) return true;
  const std::string filePath = prefix_ + "/" + relative;
  for (const std::string& prefix : guarded_) {
    if (base::ascii::startsWithNoCase(filePath, prefix) && !base::ascii::startsWithNoCase(rawPath, prefix))
      return false;
  }
  return true;
}

StaticFiles::~StaticFiles() {
  {
    // Setting the flag under the mutex keeps it from falling between the loop's check and its
    // wait, where the notification would be missed.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopSweep_.notify_all();
  sweeper_.join();
}

void StaticFiles::sweepLoop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The wait releases the mutex, so requests go on meanwhile. An early wake-up merely sweeps
    // sooner.
    stopSweep_.wait_for(lock, kSweepPeriod);
    const auto oldest = std::chrono::steady_clock::now() - kMaxAge;
    std::erase_if(open_, [this, oldest](const auto& entry) {
      // Age counts from loading, not from last use, so even a busy file is read again. Requests
      // still sending an erased entry hold their own shared_ptr to it.
      if (entry.second->openedAt >= oldest) return false;
      if (!entry.second->contents) --misses_;
      return true;
    });
  }
}

base::Result<std::shared_ptr<const StaticFiles::OpenFile>> StaticFiles::find(const std::string& relative) {
  {
    std::shared_lock lock(mutex_);
    auto found = open_.find(relative);
    // A remembered miss answers null without touching the disk.
    if (found != open_.end()) return found->second->contents ? found->second : nullptr;
  }
  // A file not in memory is looked up and read from disk, which may block.
  base::Result<std::shared_ptr<const OpenFile>> loaded;
  // Runs without the lock, so a slow disk does not hold up other requests. It writes to a local by
  // reference, so blockingRegion_ must have finished it before returning.
  const auto read = [&] { loaded = load(relative); };
  if (blockingRegion_) {
    blockingRegion_(read);
  } else {
    read();
  }
  // Errors are not remembered; the next request tries the disk again.
  if (!loaded) return loaded;
  std::lock_guard lock(mutex_);
  if (*loaded) return open_.try_emplace(relative, *loaded).first->second;
  // The cap keeps requests for made-up names from filling memory. Beyond it, a miss costs a disk
  // lookup each time until the sweep makes room.
  if (misses_ < kMaxMisses) {
    auto missing = std::make_shared<OpenFile>();
    missing->openedAt = std::chrono::steady_clock::now();
    if (open_.try_emplace(relative, std::move(missing)).second) ++misses_;
  }
  return nullptr;
}

// Returns null for absence and an error for other failures, a difference serve() relies on.
base::Result<std::shared_ptr<const StaticFiles::OpenFile>> StaticFiles::load(const std::string& relative) const {
  std::string file = relative.empty() ? root_ : root_ + "/" + relative;
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    if (isAbsence(errno)) return nullptr;
    return base::fail(readError("stat", file, errno));
  }
  if (S_ISDIR(info.st_mode)) {
    file += "/index.html";
    if (::stat(file.c_str(), &info) != 0) {
      if (isAbsence(errno)) return nullptr;
      return base::fail(readError("stat", file, errno));
    }
  }
  // Devices, pipes and a directory named index.html count as absent; opening a pipe could block.
  if (!S_ISREG(info.st_mode)) return nullptr;
  Descriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) {
    // Gone between the look and the open.
    if (isAbsence(errno)) return nullptr;
    return base::fail(readError("open", file, errno));
  }
  std::string contents(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t got = 0;
  while (got < contents.size()) {
    const ssize_t n = ::read(in.fd, contents.data() + got, contents.size() - got);
    // A signal interrupted the read before any data came, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::fail(readError("read", file, errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file that shrank meanwhile is served as far as it was read.
  contents.resize(got);

  auto open = std::make_shared<OpenFile>();
  std::string_view type = contentTypeByExtension(file);
  if (type.empty()) type = sniffContentType(contents);
  open->contents = KeptBody::make(std::move(contents), type);
  // HTTP dates carry whole seconds, so the finer part of the file time is left out.
  open->modified = info.st_mtim.tv_sec;
  open->lastModified = formatHttpDate(open->modified);
  open->openedAt = std::chrono::steady_clock::now();
  return open;
}

base::Status StaticFiles::serve(RequestContext& ctx) {
  std::string_view path = ctx.path();
  if (prefix_.size() <= path.size()) path.remove_prefix(prefix_.size());
  const std::optional<std::string> relative = normaliseFilePath(path);
  if (!relative) {
    ctx.status(400);
    ctx.send(std::string(hackerAnswer()), kPlainText);
    return {};
  }
  base::Result<std::shared_ptr<const OpenFile>> found = nullptr;
  // A refused path leaves the null in place and is answered just like a missing file.
  if (passesGuards(ctx.path(), *relative)) found = find(*relative);
  if (!found) return base::fail(found.error());
  const std::shared_ptr<const OpenFile> file = std::move(*found);
  if (!file) {
    // Nothing of this step may show in what answers the request instead.
    ctx.status(200);
    ctx.send(std::string(), "");
    return ctx.next();
  }
  ctx.setHeader("Last-Modified", file->lastModified);
  // Set before the date check, so a 304 carries the same caching headers as a 200.
  ctx.setHeader("Cache-Control",
                hasQueryParameter(ctx.target(), versionParameter_) ? kImmutable : std::string_view(shortCacheControl_));
  if (isNotModifiedSince(ctx.header("If-Modified-Since"), file->modified, std::time(nullptr))) {
    // The answer a cache revalidates is one of the coded forms.
    if (mayBeCompressed(file->contents->contentType(), file->contents->bytes().size())) {
      addVary(ctx, "Accept-Encoding");
    }
    ctx.status(304);
    ctx.send(std::string(), "");
    return {};
  }
  ctx.status(200);
  ctx.sendKept(file->contents);
  return {};
}

}  // namespace http::detail
