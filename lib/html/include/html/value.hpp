#pragma once
// html::Value is what templates print, test and walk: nothing, a truth value,
// a whole number, a real number, text, trusted HTML, a list, a map, a record
// or a date-time.
//
// Ownership. A Value is cheap to copy: scalars are held inline, everything
// else is a view into storage kept alive by a shared owner (one reference
// count). Value::record / Value::list / the container constructors move their
// argument into shared storage once; reading a field, an element or a map
// entry then yields a view that shares that storage, so a std::string field is
// printed straight from the record without being copied.
//
// Records are C++ structs described with BOOST_DESCRIBE_STRUCT. Supported
// member types: bool, integers, floating point, std::string, html::Value,
// html::TrustedHtml, html::DateTime, described structs, std::vector<X>,
// std::map<std::string or integer, X> and std::optional<X> (nothing when
// empty) of any supported X.
//
// Thread safety: a Value is immutable once built; any number of threads may
// read the same Value (and copy it) at once.

#include <array>
#include <boost/core/demangle.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace html {

// Markup that is inserted unescaped where HTML text is expected (and escaped
// everywhere else). Only wrap text that the program itself vouches for.
struct TrustedHtml {
  std::string text;
};

// A calendar date and time; templates read .Year .Month .Day .Hour .Minute .Second.
struct DateTime {
  int year = 1;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const DateTime&) const = default;
};

class Value;
using Owner = std::shared_ptr<const void>;

namespace detail {
struct ValueAccess;
}

// Type-erased descriptions of the containers and records a Value can view.
struct RecordField {
  std::string_view name;
  Value (*get)(const void* object, const Owner& owner);
};
struct RecordType {
  std::string name;
  std::vector<RecordField> fields;
  const RecordField* find(std::string_view field) const {
    // Names rarely share length and first letter, so most fields are
    // passed over without a call to compare the rest.
    for (const auto& f : fields) {
      if (f.name.size() == field.size() && !field.empty() && f.name[0] == field[0] && f.name == field) return &f;
    }
    return nullptr;
  }
};
struct ListType {
  std::size_t (*size)(const void* object);
  Value (*at)(const void* object, std::size_t index, const Owner& owner);
};
struct MapType {
  std::size_t (*size)(const void* object);
  // False when the key is absent or of the wrong kind for this map.
  bool (*find)(const void* object, const Value& key, const Owner& owner, Value& found);
  // Every entry in key order.
  void (*entries)(const void* object, const Owner& owner, std::vector<std::pair<Value, Value>>& out);
};

class Value {
 public:
  enum class Kind : std::uint8_t { nothing, boolean, integer, real, text, trusted, list, map, record, dateTime };

  Value() noexcept : kind_(Kind::nothing) {}
  Value(bool b) noexcept : kind_(Kind::boolean) { p_.boolean_ = b; }
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I i)
  noexcept : kind_(Kind::integer) { p_.integer_ = static_cast<std::int64_t>(i); }
  Value(double d) noexcept : kind_(Kind::real) { p_.real_ = d; }
  Value(float d) noexcept : Value(static_cast<double>(d)) {}
  Value(std::string text);
  Value(const char* text) : Value(std::string(text)) {}
  Value(std::string_view text) : Value(std::string(text)) {}
  Value(TrustedHtml html);
  Value(DateTime time) noexcept : kind_(Kind::dateTime) { p_.time_ = time; }
  Value(std::vector<Value> list);
  Value(std::map<std::string, Value, std::less<>> map);

  // Any supported type (see the file comment), stored once and shared.
  template <class T>
  static Value of(T value);
  template <class T>
  static Value record(T value) {
    return of(std::move(value));
  }
  template <class T>
  static Value list(std::vector<T> values) {
    return of(std::move(values));
  }
  template <class K, class V>
  static Value map(std::map<K, V> values) {
    return of(std::move(values));
  }

  Kind kind() const noexcept { return kind_; }
  bool isNothing() const noexcept { return kind_ == Kind::nothing; }
  bool isText() const noexcept { return kind_ == Kind::text || kind_ == Kind::trusted; }

  // Accessors; each requires the matching kind().
  bool asBool() const noexcept { return p_.boolean_; }
  std::int64_t asInt() const noexcept { return p_.integer_; }
  double asReal() const noexcept { return p_.real_; }
  std::string_view asText() const noexcept { return {p_.text_.data, p_.text_.size}; }
  const DateTime& asDateTime() const noexcept { return p_.time_; }
  const RecordType& recordType() const noexcept { return *p_.object_.record; }
  const void* recordObject() const noexcept { return p_.object_.object; }

  // Lists and maps: number of elements (0 for other kinds).
  std::size_t size() const noexcept;
  // The accessors below share this value's storage with what they return;
  // with `borrow` they return views without a share in it, valid only while
  // this value (or its storage) lives.
  // List element; requires kind() == list and index < size().
  Value at(std::size_t index, bool borrow = false) const;
  // Map entry; false when absent. Requires kind() == map.
  bool find(const Value& key, Value& found, bool borrow = false) const;
  // Record field or date-time part; false when there is no such field.
  bool field(std::string_view name, Value& found, bool borrow = false) const;
  // Map entries in key order. Requires kind() == map.
  std::vector<std::pair<Value, Value>> entries(bool borrow = false) const;

  // False, 0, empty text, empty list or map and nothing are false.
  bool truth() const noexcept;
  // Appends the plain printed form (no escaping): 42, 3.5, true, text as is,
  // [a b], map[k:v], {field values}, 2024-01-31 10:00:00.
  void print(std::string& out) const;
  std::string toString() const {
    std::string s;
    print(s);
    return s;
  }
  const char* kindName() const noexcept;

 private:
  // Views are built and borrowed by the engine and the reflection below,
  // through detail::ValueAccess: a view without an owner is only as safe as
  // the caller's promise that the storage outlives it, which is no promise
  // to ask of a template's user.
  friend struct detail::ValueAccess;

  struct TextRef {
    const char* data;
    std::size_t size;
  };
  struct ObjectRef {
    const void* object;
    union {
      const ListType* list;
      const MapType* map;
      const RecordType* record;
    };
  };

  union Payload {
    bool boolean_;
    std::int64_t integer_;
    double real_;
    TextRef text_;
    ObjectRef object_;
    DateTime time_;
    Payload() noexcept : integer_(0) {}
  };
  const Owner& share(bool borrow) const noexcept {
    static const Owner kNone;
    return borrow ? kNone : owner_;
  }

  Kind kind_;
  Payload p_;
  Owner owner_;
};

namespace detail {

// The engine's own part of Value: views, and values taken without a share.
struct ValueAccess {
  // Views into storage that `owner` keeps alive (a null owner means the
  // caller guarantees the storage outlives every copy of the view).
  static Value textView(std::string_view text, Owner owner, bool trusted = false) noexcept;
  static Value listView(const void* object, const ListType* type, Owner owner) noexcept;
  static Value mapView(const void* object, const MapType* type, Owner owner) noexcept;
  static Value recordView(const void* object, const RecordType* type, Owner owner) noexcept;

  // `value` without a share in its storage: no reference counting, valid
  // only while the value it was taken from (or its storage) lives.
  static Value borrowed(const Value& value) noexcept {
    Value v;
    v.kind_ = value.kind_;
    v.p_ = value.p_;
    return v;
  }
  static bool ownsStorage(const Value& value) noexcept { return value.owner_ != nullptr; }
};

template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
Value view(const T& member, const Owner& owner);

template <class T>
const RecordType* recordTypeOf() {
  static const RecordType kType = [] {
    RecordType t{boost::core::demangle(typeid(T).name()), {}};
    using Members = boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;
    boost::mp11::mp_for_each<Members>([&](auto member) {
      using Member = decltype(member);
      t.fields.push_back(RecordField{Member::name, [](const void* object, const Owner& owner) {
                                       return view(static_cast<const T*>(object)->*Member::pointer, owner);
                                     }});
    });
    return t;
  }();
  return &kType;
}

template <class V>
const ListType* listTypeOf() {
  static constexpr ListType kType{
      [](const void* o) { return static_cast<const V*>(o)->size(); },
      [](const void* o, std::size_t i, const Owner& owner) { return view((*static_cast<const V*>(o))[i], owner); }};
  return &kType;
}

template <class M>
const MapType* mapTypeOf() {
  using Key = typename M::key_type;
  static constexpr MapType kType{[](const void* o) { return static_cast<const M*>(o)->size(); },
                                 [](const void* o, const Value& key, const Owner& owner, Value& found) {
                                   const M& m = *static_cast<const M*>(o);
                                   typename M::const_iterator it;
                                   if constexpr (std::is_integral_v<Key>) {
                                     if (key.kind() != Value::Kind::integer) return false;
                                     it = m.find(static_cast<Key>(key.asInt()));
                                   } else {
                                     if (!key.isText()) return false;
                                     if constexpr (requires { m.find(key.asText()); }) {
                                       it = m.find(key.asText());
                                     } else {
                                       it = m.find(Key(key.asText()));
                                     }
                                   }
                                   if (it == m.end()) return false;
                                   found = view(it->second, owner);
                                   return true;
                                 },
                                 [](const void* o, const Owner& owner, std::vector<std::pair<Value, Value>>& out) {
                                   for (const auto& [k, v] : *static_cast<const M*>(o))
                                     out.emplace_back(view(k, owner), view(v, owner));
                                 }};
  return &kType;
}

template <class T>
Value view(const T& member, const Owner& owner) {
  if constexpr (std::is_same_v<T, Value>) {
    return owner ? member : ValueAccess::borrowed(member);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return ValueAccess::textView(member, owner);
  } else if constexpr (std::is_same_v<T, TrustedHtml>) {
    return ValueAccess::textView(member.text, owner, true);
  } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_same_v<T, DateTime>) {
    return Value(member);
  } else if constexpr (IsVector<T>::value) {
    return ValueAccess::listView(&member, listTypeOf<T>(), owner);
  } else if constexpr (IsMap<T>::value) {
    return ValueAccess::mapView(&member, mapTypeOf<T>(), owner);
  } else if constexpr (IsOptional<T>::value) {
    return member ? view(*member, owner) : Value();
  } else {
    static_assert(boost::describe::has_describe_members<T>::value, "html::Value cannot hold this type");
    return ValueAccess::recordView(&member, recordTypeOf<T>(), owner);
  }
}

}  // namespace detail

template <class T>
Value Value::of(T value) {
  if constexpr (std::is_same_v<T, Value>) {
    return value;
  } else if constexpr (std::is_constructible_v<Value, T> && !detail::IsVector<T>::value && !detail::IsMap<T>::value) {
    return Value(std::move(value));
  } else {
    auto stored = std::make_shared<const T>(std::move(value));
    const T& ref = *stored;
    return detail::view(ref, Owner(std::move(stored)));
  }
}

}  // namespace html
