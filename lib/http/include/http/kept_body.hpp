#pragma once
// An answer body made once and sent to many requests: its bytes, its content
// type and, made on first demand and then kept, its compressed copies. A
// handler hands one to RequestContext::sendKept; every request that sends it
// shares the same memory, and the server compresses it at most once per
// coding however many clients ask.
//
// Thread safety: immutable once made, apart from the compressed copies, which
// are made under a once-per-coding guard; any number of threads may send and
// read one KeptBody at once.
// Memory: the compressed copies count against the budget the server was given
// (ServerSettings::keptCodingLimit) and are given back when the KeptBody goes.
// A body of kFileFrom bytes or more is kept in an unnamed file (in the
// temporary directory, or in memory where that cannot hold it), mapped for
// bytes(), so that the server can hand it to a socket with sendfile: the
// kernel then takes the pages as they are instead of copying the body from
// our memory for every answer. The pages are ours all the same (mapped in
// full, they count as resident memory); where no such file can be made, the
// body stays an ordinary string.

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace http {

namespace detail {
class CodingBudget;
}

class KeptBody {
 public:
  static std::shared_ptr<const KeptBody> make(std::string bytes, std::string_view contentType);
  // A body that is the whole of an open file the caller made for it (an
  // unnamed temporary file, typically), which the KeptBody now owns: mapped
  // without reading it in, and sent from the file as a large kept body is.
  // For answers too large to hold in memory (an archive of the whole site).
  // nullptr, and the file closed, when it cannot be mapped.
  static std::shared_ptr<const KeptBody> fromFile(int file, std::string_view contentType);

  KeptBody(std::string bytes, std::string_view contentType);
  ~KeptBody();
  KeptBody(const KeptBody&) = delete;
  KeptBody& operator=(const KeptBody&) = delete;

  static constexpr std::size_t kFileFrom = 64 * 1024;

  std::string_view bytes() const noexcept { return bytes_; }
  std::string_view contentType() const noexcept { return contentType_; }
  // The memory file that holds bytes(), from offset 0; -1 when there is none.
  int file() const noexcept { return file_; }

  // The server's side: the copy in coding `coding` (1 gzip, 2 br: see
  // detail::ContentCoding), made now if it is not made yet and `budget` has
  // room for it. nullptr when it does not fit or compression failed.
  const std::string* encoded(int coding, const std::shared_ptr<detail::CodingBudget>& budget) const;

 private:
  struct Copy {
    std::once_flag made;
    std::string bytes;
    bool usable = false;
    std::shared_ptr<detail::CodingBudget> charged;  // who lent the memory
  };
  static constexpr std::size_t kCodings = 3;

  // Moves `bytes` into a mapped memory file; false (and nothing kept) when
  // the file cannot be made.
  bool keepInFile(const std::string& bytes);

  std::string owned_;  // a small body, or one no file could be made for
  int file_ = -1;
  void* mapped_ = nullptr;
  std::string_view bytes_;
  std::string contentType_;
  mutable std::array<Copy, kCodings> copies_;
};

}  // namespace http
