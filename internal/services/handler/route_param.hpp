#pragma once
// Route parameters arrive as the path sent them, undecoded: a link to
// /tag/тест arrives as /tag/%D1%82%D0%B5%D1%81%D1%82, and one page can be
// asked for under any number of spellings (/article/%6Cinux for
// /article/linux, escapes in lower case, escapes of letters that need none).
// A page with a parameter is therefore cached under one spelling of its
// address, the canonical one: the parameter percent-decoded (a "%" without
// two hex digits after it stands for itself, "+" stays "+"), then encoded
// one way: ASCII letters and digits, "-", ".", "_", "~" and the delimiters
// a link keeps in a path (! $ & * + , ; = : @) as they are, every other
// byte as "%" and two upper-case hex digits. Every spelling of one address
// finds that one entry. The templates print a stored address that meets the
// address rules the same way (LinkSpelling), so the site's links are
// canonical too.
//
// Stored addresses are looked up decoded first, then as sent (a row made
// before this server may hold the escaped spelling).
//
// Pure and thread-safe.

#include <string>
#include <string_view>

namespace handler {

// The parameter `raw` percent-decoded as described above.
std::string DecodedParam(std::string_view raw);

// How the site's links print the stored address `stored` in a path: as the
// templates' URL escaping does (it keeps "%" and the reserved characters).
// For an address that meets the rules of validate::isPathSegment this is
// its canonical spelling.
std::string LinkSpelling(std::string_view stored);

// The canonical address of a page with one parameter: `before`, the
// canonical spelling of the parameter `raw` as sent, and `after` (as in
// "/tag/" + raw + "/feed.xml"). Made without a heap allocation for the
// usual lengths, so that a cache hit allocates nothing. Not copyable: the
// view points into the object.
class CanonicalAddress {
 public:
  CanonicalAddress(std::string_view before, std::string_view raw, std::string_view after = {});
  CanonicalAddress(const CanonicalAddress&) = delete;
  CanonicalAddress& operator=(const CanonicalAddress&) = delete;

  // The whole address, the page's cache key.
  std::string_view view() const noexcept { return view_; }
  // The parameter as sent.
  std::string_view raw() const noexcept { return raw_; }
  // The parameter decoded: the address to look up.
  std::string text() const { return DecodedParam(raw_); }

  // The link of the page stored under the address `stored`: before +
  // LinkSpelling(stored) + after.
  std::string linkTo(std::string_view stored) const;
  // Whether the page stored under `stored` has this canonical address (the
  // database may match an address it holds under another spelling).
  bool isAddressOf(std::string_view stored) const;

 private:
  static constexpr std::size_t kInline = 240;
  std::string_view before_;
  std::string_view raw_;
  std::string_view after_;
  char inline_[kInline];
  std::string heap_;
  std::string_view view_;
};

// `find` (a lookup: base::Result<std::optional<T>>) of the decoded
// parameter, then, when that finds nothing and the parameter was sent
// escaped, `find` of it as sent.
template <class Find>
auto FindByParam(const CanonicalAddress& address, Find&& find) -> decltype(find(std::string_view())) {
  const std::string text = address.text();
  auto found = find(std::string_view(text));
  if (!found || *found || text == address.raw()) return found;
  return find(address.raw());
}

}  // namespace handler
