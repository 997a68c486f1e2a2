#pragma once
// The uploaded files most recently served, kept in memory so that a cover on
// a busy page is not read from the database on every request. Memory is
// bounded by a byte cap: the least recently served files leave first, and a
// file larger than the cap is never kept. Files never change under a name,
// so nothing here goes stale.
//
// Thread safety: every operation takes the one lock; shared by all workers.
// A file handed out stays valid after it leaves the cache (it is shared).

#include <cstddef>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/kept_body.hpp"

namespace media {

struct HotFile {
  std::string name;
  std::time_t modified = 0;
  std::string lastModified;                    // `modified` as an HTTP date
  std::shared_ptr<const http::KeptBody> body;  // the bytes and their content type
};

class HotMedia {
 public:
  explicit HotMedia(std::size_t capacityBytes);

  // The file of this name, marked as just used; nullptr when not kept.
  std::shared_ptr<const HotFile> Get(std::string_view name);
  // Keeps `file`, dropping the least recently used files until the bytes kept
  // fit the cap. A name already kept is left as it is.
  void Put(std::shared_ptr<const HotFile> file);

  // Bytes of content kept now (names and types not counted).
  std::size_t Bytes() const;
  std::size_t Capacity() const { return capacity_; }

 private:
  using Order = std::list<std::shared_ptr<const HotFile>>;

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  Order order_;                                                   // most recently used first
  std::unordered_map<std::string_view, Order::iterator> byName_;  // views into the files' names
  std::size_t bytes_ = 0;
};

}  // namespace media
