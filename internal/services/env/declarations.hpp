#pragma once
// The keys of config/.env, each bound to its member of Settings with the
// values it takes. Reading a file, the warning about an unknown key and the
// check of config/.env.example all walk this one table.
//
// Values: a text is taken as written; a flag is "true" or "false"; a number
// is a whole number (white space at either end ignored) within the key's
// range; a duration is a whole number of the unit its key names (seconds,
// or milliseconds for *_MS), or for the database and mail limits seconds with
// up to three decimals ("0.5"); a list is IP addresses or ranges ("10.0.0.0/8") separated by commas
// or spaces. An empty value is the default.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"
#include "services/env/settings.hpp"

namespace env {

// The top of every range unless a key says otherwise: far beyond any sound
// value, small enough that no conversion of a duration overflows.
inline constexpr std::uint64_t kLargestNumber = 1'000'000'000;

// Seconds with up to three decimals, kept in milliseconds.
struct DecimalSeconds {
  std::chrono::milliseconds Settings::*member;
};

using Member =
    std::variant<std::string Settings::*, bool Settings::*, std::size_t Settings::*,
                 std::optional<std::size_t> Settings::*, std::chrono::seconds Settings::*,
                 std::chrono::milliseconds Settings::*, DecimalSeconds, std::vector<std::string> Settings::*>;

struct Declaration {
  std::string_view key;
  Member member;
  // The range of a number or a duration, in the unit of its text.
  std::uint64_t min = 0;
  std::uint64_t max = kLargestNumber;
  // What config/.env.example shows where no default would do (an address, a
  // login); empty: the default.
  std::string_view example = {};
};

// Every key, in the order of config/.env.example.
std::span<const Declaration> Declarations();

// The declaration of `key` (exact, case-sensitive), or nullptr.
const Declaration* Find(std::string_view key);

// Stores the non-empty `value` in the member of `declaration`; fails with one
// line that names the key and what it takes ("IMAGE_QUEUE=0: expected a
// whole number from 1 to 4096"), leaving `settings` as it was.
base::Status Apply(const Declaration& declaration, std::string_view value, Settings& settings);

// The member's value as the file writes it ("30", "0.5", "true",
// "10.0.0.1, ::1"; empty for an absent optional number).
std::string Written(const Declaration& declaration, const Settings& settings);

// The known key that `unknown` is most likely a slip of (a letter off, two
// swapped, another case), or empty.
std::string_view LikelyMeant(std::string_view unknown);

}  // namespace env
