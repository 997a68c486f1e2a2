/*
 * Keeps one unowned hook pointer per thread; installing returns the previous one, so a caller can
 * restore it.
 */
#include "base/blocking_wait.hpp"

namespace base {

namespace {
thread_local BlockingHook* tHook = nullptr;
}  // namespace

BlockingHook* installBlockingHook(BlockingHook* hook) {
  BlockingHook* previous = tHook;
  tHook = hook;
  return previous;
}

void announceBlockingWait() {
  if (tHook != nullptr) tHook->waitBegins();
}

}  // namespace base
