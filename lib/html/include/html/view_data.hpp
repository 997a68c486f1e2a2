#pragma once
// ViewData: the top-level values of one render, by key. Templates reach them
// as .key (or $.key). Keys are kept in order, so ranging over the root walks
// them sorted.
//
// Thread safety: building is single-threaded; once built, any number of
// renders on any threads may read the same ViewData at once (a render never
// changes it).

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "html/value.hpp"

namespace html {

class ViewData {
 public:
  using Entries = std::map<std::string, Value, std::less<>>;

  ViewData() = default;
  ViewData(std::initializer_list<std::pair<const std::string, Value>> entries) : entries_(entries) {}

  void set(std::string key, Value value) { entries_.insert_or_assign(std::move(key), std::move(value)); }
  Value& operator[](std::string_view key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) it = entries_.emplace(std::string(key), Value()).first;
    return it->second;
  }
  // Null when the key is absent.
  const Value* find(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  const Entries& entries() const noexcept { return entries_; }
  Entries::const_iterator begin() const noexcept { return entries_.begin(); }
  Entries::const_iterator end() const noexcept { return entries_.end(); }

  // A map Value viewing this ViewData without copying it; valid only while
  // this ViewData lives and is not modified.
  Value borrow() const noexcept {
    return detail::ValueAccess::mapView(&entries_, detail::mapTypeOf<Entries>(), nullptr);
  }

 private:
  Entries entries_;
};

}  // namespace html
