/*
 * Implements the dynamically typed value that templates read. kind_ says which member of p_ holds
 * the data, and owner_ keeps alive the storage that a text or object pointer refers to. Lists,
 * maps and records are reached through a type table stored next to the object pointer, so the
 * methods here need not know the C++ type behind it. Elements and fields come out as further
 * Values, which print follows recursively.
 */
#include "html/value.hpp"

#include <charconv>
#include <cmath>

namespace html {

Value::Value(std::string text) : kind_(Kind::text) {
  auto stored = std::make_shared<const std::string>(std::move(text));
  // The view is taken before `stored` is moved into owner_. The string itself stays at the same
  // address, so copies of the Value that share the owner can share the view.
  p_.text_ = {stored->data(), stored->size()};
  owner_ = std::move(stored);
}

// Differs from a text value only in its kind; print treats both alike.
Value::Value(TrustedHtml html) : Value(std::move(html.text)) { kind_ = Kind::trusted; }

Value::Value(std::vector<Value> list) : Value(of(std::move(list))) {}

Value::Value(std::map<std::string, Value, std::less<>> map) : Value(of(std::move(map))) {}

// The characters are not copied. They must stay valid as long as the value does, through `owner`
// or by the caller's care.
Value detail::ValueAccess::textView(std::string_view text, Owner owner, bool trusted) noexcept {
  Value v;
  v.kind_ = trusted ? Value::Kind::trusted : Value::Kind::text;
  v.p_.text_ = {text.data(), text.size()};
  v.owner_ = std::move(owner);
  return v;
}

Value detail::ValueAccess::listView(const void* object, const ListType* type, Owner owner) noexcept {
  Value v;
  v.kind_ = Value::Kind::list;
  v.p_.object_.object = object;
  v.p_.object_.list = type;
  v.owner_ = std::move(owner);
  return v;
}

Value detail::ValueAccess::mapView(const void* object, const MapType* type, Owner owner) noexcept {
  Value v;
  v.kind_ = Value::Kind::map;
  v.p_.object_.object = object;
  v.p_.object_.map = type;
  v.owner_ = std::move(owner);
  return v;
}

Value detail::ValueAccess::recordView(const void* object, const RecordType* type, Owner owner) noexcept {
  Value v;
  v.kind_ = Value::Kind::record;
  v.p_.object_.object = object;
  v.p_.object_.record = type;
  v.owner_ = std::move(owner);
  return v;
}

// Kinds other than list and map give 0, text included, so this is not the length of a text.
std::size_t Value::size() const noexcept {
  if (kind_ == Kind::list) return p_.object_.list->size(p_.object_.object);
  if (kind_ == Kind::map) return p_.object_.map->size(p_.object_.object);
  return 0;
}

// For lists only: the list table is read without a look at kind_, and the index is passed on
// unchecked.
Value Value::at(std::size_t index, bool borrow) const {
  return p_.object_.list->at(p_.object_.object, index, share(borrow));
}

// For maps only, as kind_ is not checked here either.
bool Value::find(const Value& key, Value& found, bool borrow) const {
  return p_.object_.map->find(p_.object_.object, key, share(borrow), found);
}

// Returns false for an unknown name or a kind without fields, and then leaves `found` untouched.
bool Value::field(std::string_view name, Value& found, bool borrow) const {
  if (kind_ == Kind::record) {
    const RecordField* f = p_.object_.record->find(name);
    if (f == nullptr) return false;
    found = f->get(p_.object_.object, share(borrow));
    return true;
  }
  if (kind_ != Kind::dateTime) return false;
  static constexpr std::pair<std::string_view, int DateTime::*> kParts[] = {
      {"Year", &DateTime::year}, {"Month", &DateTime::month},   {"Day", &DateTime::day},
      {"Hour", &DateTime::hour}, {"Minute", &DateTime::minute}, {"Second", &DateTime::second}};
  for (const auto& [partName, member] : kParts) {
    // The match is exact, so "Year" is found and "year" is not.
    if (partName == name) {
      found = Value(p_.time_.*member);
      return true;
    }
  }
  return false;
}

std::vector<std::pair<Value, Value>> Value::entries(bool borrow) const {
  std::vector<std::pair<Value, Value>> out;
  out.reserve(size());
  p_.object_.map->entries(p_.object_.object, share(borrow), out);
  return out;
}

// Zero, empty text and empty containers are false. A record or date-time is true whatever its
// fields hold.
bool Value::truth() const noexcept {
  switch (kind_) {
    case Kind::nothing: return false;
    case Kind::boolean: return p_.boolean_;
    case Kind::integer: return p_.integer_ != 0;
    case Kind::real: return p_.real_ != 0;
    case Kind::text:
    case Kind::trusted: return p_.text_.size != 0;
    case Kind::list:
    case Kind::map: return size() != 0;
    case Kind::record:
    case Kind::dateTime: return true;
  }
  return false;
}

namespace {

void printReal(double d, std::string& out) {
  char buf[64];
  const double magnitude = std::fabs(d);
  // Uses the magnitude so that a sign makes no difference. 0.0001 is printed in full, while
  // 0.00001 becomes 1e-05 and 1e21 becomes 1e+21.
  const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e21);
  auto r = std::to_chars(buf, buf + sizeof buf, d, plain ? std::chars_format::fixed : std::chars_format::scientific);
  out.append(buf, r.ptr);
}

// Keeps the last two digits of a non-negative number: 7 gives 07.
void printTwoDigits(int n, std::string& out) {
  out.push_back(static_cast<char>('0' + n / 10 % 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

}  // namespace

void Value::print(std::string& out) const {
  switch (kind_) {
    case Kind::nothing: return;
    case Kind::boolean: out += p_.boolean_ ? "true" : "false"; return;
    case Kind::integer: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, p_.integer_);
      out.append(buf, r.ptr);
      return;
    }
    case Kind::real: printReal(p_.real_, out); return;
    case Kind::text:
    case Kind::trusted: out += asText(); return;
    case Kind::list: {
      out.push_back('[');
      // Elements are separated by single spaces, so a list of 1 and 2 prints as [1 2].
      for (std::size_t i = 0, n = size(); i < n; ++i) {
        if (i) out.push_back(' ');
        at(i).print(out);
      }
      out.push_back(']');
      return;
    }
    case Kind::map: {
      out += "map[";
      bool first = true;
      // Prints as map[a:1 b:2], in the order in which the map's table delivers the entries.
      for (const auto& [k, v] : entries()) {
        if (!first) out.push_back(' ');
        first = false;
        k.print(out);
        out.push_back(':');
        v.print(out);
      }
      out.push_back(']');
      return;
    }
    case Kind::record: {
      out.push_back('{');
      bool first = true;
      // Only the values are printed, in the order of the record's field table, without the field
      // names.
      for (const auto& f : p_.object_.record->fields) {
        if (!first) out.push_back(' ');
        first = false;
        f.get(p_.object_.object, owner_).print(out);
      }
      out.push_back('}');
      return;
    }
    case Kind::dateTime: {
      char buf[16];
      auto r = std::to_chars(buf, buf + sizeof buf, p_.time_.year);
      // Pads the year to four digits: 987 takes three characters, so one zero goes in front.
      for (int pad = static_cast<int>(r.ptr - buf); pad < 4; ++pad) out.push_back('0');
      out.append(buf, r.ptr);
      out.push_back('-');
      printTwoDigits(p_.time_.month, out);
      out.push_back('-');
      printTwoDigits(p_.time_.day, out);
      out.push_back(' ');
      printTwoDigits(p_.time_.hour, out);
      out.push_back(':');
      printTwoDigits(p_.time_.minute, out);
      out.push_back(':');
      printTwoDigits(p_.time_.second, out);
      return;
    }
  }
}

const char* Value::kindName() const noexcept {
  switch (kind_) {
    case Kind::nothing: return "nothing";
    case Kind::boolean: return "bool";
    case Kind::integer: return "int";
    case Kind::real: return "float";
    case Kind::text: return "text";
    case Kind::trusted: return "html";
    case Kind::list: return "list";
    case Kind::map: return "map";
    case Kind::record: return "record";
    case Kind::dateTime: return "date-time";
  }
  return "?";
}

}  // namespace html
