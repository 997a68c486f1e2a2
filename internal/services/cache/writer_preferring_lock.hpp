#pragma once
// A reader-writer lock under which a waiting writer holds back readers that
// arrive after it, so a steady stream of reads cannot starve a flush.
//
// std::shared_mutex is not enough here: on glibc it sits on a pthread rwlock
// of the default kind, which lets new readers overtake a waiting writer for
// as long as any reader holds the lock.
//
// Meets the SharedMutex requirements, so std::shared_lock / std::unique_lock
// work with it. Not recursive: a thread holding it shared must not take it
// again while a writer waits (the second take would wait behind the writer).

#include <pthread.h>

namespace cache {

class WriterPreferringLock {
 public:
  WriterPreferringLock() = default;
  ~WriterPreferringLock() { pthread_rwlock_destroy(&lock_); }
  WriterPreferringLock(const WriterPreferringLock&) = delete;
  WriterPreferringLock& operator=(const WriterPreferringLock&) = delete;

  void lock() { pthread_rwlock_wrlock(&lock_); }
  bool try_lock() { return pthread_rwlock_trywrlock(&lock_) == 0; }
  void unlock() { pthread_rwlock_unlock(&lock_); }

  void lock_shared() { pthread_rwlock_rdlock(&lock_); }
  bool try_lock_shared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }

 private:
  // The static initializer cannot fail, unlike pthread_rwlock_init.
  pthread_rwlock_t lock_ = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
};

}  // namespace cache
