#pragma once
// Code about to wait on something outside the process (a database's reply,
// a mail server, a page another request is building) says so first with
// announceBlockingWait(). A thread that runs an event loop installs a hook
// for itself, so that the loop gets another thread before the wait begins,
// not once a watch has seen the thread stuck for a few milliseconds: the
// requests that need no wait (a cached page) then never queue behind one
// that does. On any other thread the announcement costs one thread-local
// read.
//
// Thread safety: the hook and the announcement concern the calling thread
// only.

namespace base {

class BlockingHook {
 public:
  // Called on the thread that is about to wait; may be called again before
  // the same wait ends (nested or back-to-back waits), so it must be cheap
  // when it has nothing to do.
  virtual void waitBegins() = 0;

 protected:
  BlockingHook() = default;
  ~BlockingHook() = default;
  BlockingHook(const BlockingHook&) = default;
  BlockingHook& operator=(const BlockingHook&) = default;
};

// Installs `hook` for the calling thread (null: none); it must outlive its
// installation. Returns the hook it replaces.
BlockingHook* installBlockingHook(BlockingHook* hook);

// Tells the calling thread's hook, if any, that a wait begins.
void announceBlockingWait();

}  // namespace base
