#pragma once
// The in-memory page cache: a plain map behind one reader-writer lock. No
// expiry, no size bound; entries leave only through FlushAll.
//
// Thread safety: every operation may be called from any thread at any time.
// Get runs alongside other Gets; Set and FlushAll run alone, and a waiting
// Set or FlushAll holds back Gets that arrive after it.
// Ownership: values are shared, never copied; a value handed out stays valid
// for as long as its holder keeps it, FlushAll or not.

#include <memory>

#include "interfaces/icache.hpp"

namespace cache {

// A new, empty cache.
std::unique_ptr<interfaces::ICache> Init();

}  // namespace cache
