#pragma once
// A gzip-compressed tar archive written entry by entry, over Debian's
// libarchive: each entry goes out as it is added, so an archive of any size
// is written in the memory of its largest entry.
//
// Entry paths are relative, "/"-separated and plain: no empty, "." or ".."
// segment and no leading "/" (add refuses them), so whoever unpacks the
// archive never writes outside its folder. Entries are regular files with
// mode 0644, owned by nobody in particular (uid and gid 0, no names).
//
// Not thread-safe; one writer per archive. A writer that failed stays failed:
// every later call reports the first error.

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

struct archive;

namespace tarball {

class TarWriter {
 public:
  // An archive written to the file at `path`, created or truncated.
  static base::Result<TarWriter> toFile(const std::string& path);
  // An archive written to the open file `descriptor`, from where it stands;
  // the descriptor stays the caller's (close() does not close it).
  static base::Result<TarWriter> toDescriptor(int descriptor);

  TarWriter(TarWriter&&) noexcept;
  TarWriter& operator=(TarWriter&&) noexcept;
  ~TarWriter();

  base::Status add(std::string_view path, std::string_view bytes, std::time_t modified);

  // Writes the archive's end and the compressor's last bytes; without it the
  // file is truncated. Adding after close fails.
  base::Status close();

 private:
  struct Handle;
  explicit TarWriter(std::unique_ptr<Handle> handle);
  // A writer whose output `openOutput` opens (a libarchive status); `what`
  // names the output in an error.
  static base::Result<TarWriter> open(const std::function<int(struct ::archive*)>& openOutput, std::string_view what);
  base::Status failed(std::string_view what);

  std::unique_ptr<Handle> handle_;
};

// Whether `path` is a relative path that stays inside the archive's folder.
bool isPlainEntryPath(std::string_view path);

}  // namespace tarball
