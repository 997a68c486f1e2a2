#pragma once
// A file with no name, gone with its last descriptor: for bodies and
// archives too large to hold in memory.

#include <cstddef>

namespace base {

// An unnamed file in the temporary directory ($TMPDIR, else /tmp), or, where
// that directory cannot hold one (or `reserve` bytes of it), in memory; -1
// when neither can be made. `reserve` bytes are set aside at once, so that a
// full disk fails here and not as a fault on a later write. Opened read-write
// and close-on-exec.
int openUnnamedFile(std::size_t reserve = 0);

}  // namespace base
