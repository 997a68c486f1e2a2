#pragma once
// One value for a `?` place of a statement: a signed 64-bit integer or text.
// A Param only refers to text it is given; the text must outlive the call
// that takes the Param.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace mysql {

class Param {
 public:
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Param(T value)
      : value_(static_cast<std::int64_t>(value)) {}
  Param(std::string_view text) : value_(text) {}
  Param(const std::string& text) : value_(std::string_view(text)) {}
  Param(const char* text) : value_(std::string_view(text)) {}

  bool isInteger() const { return std::holds_alternative<std::int64_t>(value_); }
  std::int64_t integer() const { return std::get<std::int64_t>(value_); }
  std::string_view text() const { return std::get<std::string_view>(value_); }

 private:
  std::variant<std::int64_t, std::string_view> value_;
};

}  // namespace mysql
