#pragma once
// Files from one directory, served below a path prefix for GET and HEAD.
//
// The request path is percent-decoded and normalised so it never leaves the
// root; a directory serves its "index.html" and is never listed. A request
// for nothing servable resets the response and passes the request on. Opened
// files are kept (contents, type, modification time) and reused; a sweep every
// kSweepPeriod drops entries opened more than kMaxAge ago, so a changed file
// may be served in its old form for up to about fifteen seconds. A path found
// missing is remembered the same way (every page's path is tried here before
// the routes, and a look on disk per request cost more than the rest of a
// cached page's answer), so a file added may stay unseen as long; at most
// kMaxMisses such paths are remembered, so made-up paths cannot fill memory. Files below a
// guarded prefix (StaticOptions) count as missing unless the raw path spells
// that prefix. Only a file that is not there counts as missing: one that is
// there but cannot be opened or read (out of descriptors, no permission) is
// an error for the error handler, never a 404.
//
// Caching: a request whose query carries the version parameter
// (StaticOptions::versionParameter, "v=...") names one fixed version of the
// file, which browsers may keep for a year without asking again; any other
// request gets a short max-age (StaticOptions::maxAge), after which the
// browser revalidates with If-Modified-Since.
//
// Thread safety: serve() may run on many threads at once; the open-file
// table has its own lock. Destruction stops the sweep thread.

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/kept_body.hpp"
#include "http/server.hpp"

namespace http::detail {

// The root-relative file path ("a/b.css") of a raw request path, or nullopt
// when the decoded path holds a NUL byte. ".." never climbs above the root.
std::optional<std::string> normaliseFilePath(std::string_view rawPath);

class StaticFiles {
 public:
  static constexpr std::chrono::seconds kSweepPeriod{5};
  static constexpr std::chrono::seconds kMaxAge{10};
  static constexpr std::size_t kMaxMisses = 1024;

  // `directory` is made absolute against the working directory now.
  StaticFiles(std::string_view prefix, std::string_view directory, StaticOptions options = {});
  ~StaticFiles();
  StaticFiles(const StaticFiles&) = delete;
  StaticFiles& operator=(const StaticFiles&) = delete;

  // The request step: answers with the file, or resets and passes on.
  base::Status serve(RequestContext& ctx);

  // Runs `work` (disk access) so that the event loop is told a thread may
  // block meanwhile. Without one, the work runs as it is.
  using BlockingRegion = std::function<void(const std::function<void()>& work)>;
  void setBlockingRegion(BlockingRegion region) { blockingRegion_ = std::move(region); }

 private:
  struct OpenFile {
    // With the type; compressed copies kept with it. Null for a path found
    // missing.
    std::shared_ptr<const KeptBody> contents;
    std::time_t modified = 0;
    std::string lastModified;
    std::chrono::steady_clock::time_point openedAt;
  };

  // The file, nullptr when there is none, or why it could not be read.
  base::Result<std::shared_ptr<const OpenFile>> find(const std::string& relative);
  base::Result<std::shared_ptr<const OpenFile>> load(const std::string& relative) const;
  void sweepLoop();
  // Whether the raw routing path may reach the file at `relative`.
  bool passesGuards(std::string_view rawPath, const std::string& relative) const;

  std::string prefix_;
  std::string root_;
  std::vector<std::string> guarded_;  // folded, trailing "/" removed
  std::string versionParameter_;
  std::string shortCacheControl_;
  // Every request passes the lookup, on every loop at once: readers share it.
  std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const OpenFile>> open_;
  std::size_t misses_ = 0;  // entries of open_ for paths found missing
  std::condition_variable_any stopSweep_;
  bool stopping_ = false;
  std::thread sweeper_;
  BlockingRegion blockingRegion_;
};

}  // namespace http::detail
