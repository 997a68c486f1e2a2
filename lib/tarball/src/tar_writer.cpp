/*
 * Writes a gzip-compressed GNU tar through libarchive, one entry at a time. Both factories go
 * through open, which sets up the format and filter and opens the output before a TarWriter
 * exists. After that the order is add for each entry, then close. The Handle carries the state
 * these calls share: the libarchive writer, whether close was called, and the first libarchive
 * failure, which add and close report before doing anything else.
 */
#include "tarball/tar_writer.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <utility>

namespace tarball {

struct TarWriter::Handle {
  struct ::archive* writer = nullptr;
  bool closed = false;
  std::string error;  // the first failure, kept for every later call

  ~Handle() {
    if (writer != nullptr) archive_write_free(writer);
  }
};

// Cuts off one segment per round and refuses the path at the first bad one: "a//b" fails on its
// empty second segment. Segments are compared whole, so "..a" passes. A NUL byte is refused up
// front because add hands the name on as a C string, which would end there.
bool isPlainEntryPath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return false;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
    if (path.empty()) return false;  // a trailing "/" names a folder
  }
  return true;
}

base::Result<TarWriter> TarWriter::open(const std::function<int(struct ::archive*)>& openOutput,
                                        std::string_view what) {
  auto handle = std::make_unique<Handle>();
  handle->writer = archive_write_new();
  if (handle->writer == nullptr) return base::fail("archive: out of memory");
  struct ::archive* a = handle->writer;
  // The GNU layout takes paths of any length as the bytes they are (UTF-8
  // here), with no charset conversion: converting through the C locale of a
  // server fails on every non-ASCII name, and the pax layout's way around it
  // (a "binary" charset record) makes tar warn about every entry.
  if (archive_write_set_format_gnutar(a) != ARCHIVE_OK || archive_write_add_filter_gzip(a) != ARCHIVE_OK ||
      openOutput(a) != ARCHIVE_OK) {
    // The message is built before handle is destroyed, which matters because the error string
    // belongs to the archive being freed.
    return base::fail("archive: " + std::string(what) + ": " + archive_error_string(a));
  }
  return TarWriter(std::move(handle));
}

base::Result<TarWriter> TarWriter::toFile(const std::string& path) {
  return open([&](struct ::archive* a) { return archive_write_open_filename(a, path.c_str()); }, path);
}

base::Result<TarWriter> TarWriter::toDescriptor(int descriptor) {
  return open([&](struct ::archive* a) { return archive_write_open_fd(a, descriptor); },
              "descriptor " + std::to_string(descriptor));
}

TarWriter::TarWriter(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
// Defaulted here because destroying or moving the unique_ptr needs Handle complete. A moved-from
// writer has a null handle_, so add and close must not be called on it.
TarWriter::TarWriter(TarWriter&&) noexcept = default;
TarWriter& TarWriter::operator=(TarWriter&&) noexcept = default;
TarWriter::~TarWriter() = default;

base::Status TarWriter::failed(std::string_view what) {
  const char* reason = archive_error_string(handle_->writer);
  handle_->error = "archive: " + std::string(what) + ": " + (reason != nullptr ? reason : "failed");
  return base::fail(handle_->error);
}

// A refused path or an add after close is returned but not stored in error, so the writer can go
// on after a bad path. A libarchive failure goes through failed and sticks.
base::Status TarWriter::add(std::string_view path, std::string_view bytes, std::time_t modified) {
  if (!handle_->error.empty()) return base::fail(handle_->error);
  if (handle_->closed) return base::fail("archive: added to after close");
  if (!isPlainEntryPath(path)) return base::fail("archive: not a plain relative path: " + std::string(path));
  std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
  const std::string name(path);
  archive_entry_set_pathname(entry.get(), name.c_str());
  archive_entry_set_filetype(entry.get(), AE_IFREG);
  archive_entry_set_perm(entry.get(), 0644);
  // The size goes into the header, which precedes the data, so it has to be set before
  // archive_write_header.
  archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
  archive_entry_set_mtime(entry.get(), modified, 0);
  if (archive_write_header(handle_->writer, entry.get()) != ARCHIVE_OK) return failed(name);
  // One call may take only part of the bytes, so the rest is offered again. A result of 0 counts
  // as failure, or the loop would never end.
  while (!bytes.empty()) {
    const la_ssize_t written = archive_write_data(handle_->writer, bytes.data(), bytes.size());
    if (written <= 0) return failed(name);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

base::Status TarWriter::close() {
  if (!handle_->error.empty()) return base::fail(handle_->error);
  if (handle_->closed) return {};
  // Set before the attempt, so closing is tried once: a later call returns the stored error or
  // plain success.
  handle_->closed = true;
  if (archive_write_close(handle_->writer) != ARCHIVE_OK) return failed("closing");
  return {};
}

}  // namespace tarball
