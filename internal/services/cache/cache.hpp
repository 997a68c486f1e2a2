#pragma once
// The in-memory page cache: a map behind one reader-writer lock, bounded by
// the number of entries and the bytes they hold (the page, its data and its
// kept rendering, in memory or in a kept file): an entry that would pass a
// bound makes the least recently used ones leave (LruPolicy). No expiry;
// FlushAll empties it.
//
// Thread safety: every operation may be called from any thread at any time.
// Get runs alongside other Gets; Set and FlushAll run alone, and a waiting
// Set or FlushAll holds back Gets that arrive after it.
// Ownership: values are shared, never copied; a value handed out stays valid
// for as long as its holder keeps it, FlushAll or eviction notwithstanding:
// a page that leaves the cache while an answer still sends it gives back its
// memory and its kept file when that answer is done.

#include <memory>

#include "base/error.hpp"
#include "interfaces/icache.hpp"
#include "services/cache/lru_policy.hpp"
#include "services/env/settings.hpp"

namespace cache {

// The bounds of the settings (PAGE_CACHE_ENTRIES, PAGE_CACHE_MB).
CacheLimits ReadLimits(const env::Settings& env);

// A new, empty cache with the given bounds.
std::unique_ptr<interfaces::ICache> Init(CacheLimits limits);

}  // namespace cache
