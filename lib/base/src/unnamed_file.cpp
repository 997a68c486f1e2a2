/*
 * Tries the disk first and falls back to memory; the caller owns the returned descriptor and must
 * close it.
 */
#include "base/unnamed_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

namespace base {

int openUnnamedFile(std::size_t reserve) {
  const char* directory = std::getenv("TMPDIR");
  const int onDisk =
      ::open(directory != nullptr && *directory != '\0' ? directory : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // posix_fallocate returns an error number, not -1, and rejects a length of zero, so a zero
  // reserve skips it.
  if (onDisk >= 0 && (reserve == 0 || ::posix_fallocate(onDisk, 0, static_cast<off_t>(reserve)) == 0)) return onDisk;
  if (onDisk >= 0) ::close(onDisk);
  const int inMemory = ::memfd_create("unnamed", MFD_CLOEXEC);
  if (inMemory < 0) return -1;
  if (::ftruncate(inMemory, static_cast<off_t>(reserve)) == 0) return inMemory;
  ::close(inMemory);
  return -1;
}

}  // namespace base
