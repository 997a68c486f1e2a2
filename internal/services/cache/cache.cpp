/*
 * Turns the settings into cache bounds; 1 MB becomes 1048576 bytes.
 */
#include "services/cache/cache.hpp"

namespace cache {

CacheLimits ReadLimits(const env::Settings& env) {
  return CacheLimits{.entries = env.PageCacheEntries, .bytes = env.PageCacheMB << 20};
}

}  // namespace cache
