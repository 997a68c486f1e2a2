#pragma once
// libvips, started once for the process.
//
// libvips keeps process-wide state of its own (type system, thread pool,
// operation cache, error buffer); starting it is not thread-safe, so the
// process makes exactly one Runtime at start-up, before it serves, and hands
// it by reference to whatever resizes pictures. We keep no state of our own
// beyond this object. The Runtime also
//  - turns the operation cache off: every upload is processed once, and a
//    cache keyed by buffer address could answer for a buffer since reused;
//  - blocks the loaders libvips marks untrusted (only JPEG, PNG, WebP and GIF
//    are ever opened, see plan.hpp);
//  - caps the worker threads of one picture, so an upload does not take
//    every core from page serving;
//  - drops libvips's own warnings from standard error: a refused picture is
//    reported once, by the caller.
// libvips is not shut down when the Runtime goes: the library documents
// vips_shutdown as a leak-check aid, and its threads may outlive any object.

#include "base/error.hpp"

namespace image {

class Runtime {
 public:
  static base::Result<Runtime> start(const char* programName, int threadsPerPicture = 2);

 private:
  Runtime() = default;
};

}  // namespace image
