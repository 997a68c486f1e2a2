/*
 * Keeps message texts and plural word forms per key and renders them with parameters filled in.
 * The locale fixes the plural rule when the translator is made; cardinal() runs that rule on the
 * number to choose among the forms stored by addCardinal(). Both translate() and cardinal() finish
 * in fillPlaceholders, and lookups that find nothing return an error rather than a substitute
 * text.
 */
#include "validate/translator.hpp"

#include <algorithm>
#include <array>

#include "base/ascii.hpp"

namespace validate {

namespace {

struct LocalePlural {
  std::string_view locale;
  PluralRule rule;
};

// Names stand in lower case because make() lowers its argument before comparing. Keep the array
// size equal to the number of rows: a spare element would hold an empty name and a null rule.
constexpr std::array<LocalePlural, 10> kLocalePlurals{{
    {"ru", eastSlavicCardinal},
    {"uk", eastSlavicCardinal},
    {"be", eastSlavicCardinal},
    {"en", oneOtherCardinal},
    {"de", oneOtherCardinal},
    {"nl", oneOtherCardinal},
    {"sv", oneOtherCardinal},
    {"it", oneOtherCardinal},
    {"es", oneOtherCardinal},
    {"fi", oneOtherCardinal},
}};

}  // namespace

// One pass from left to right; inserted parameters are not scanned again, so a "{1}" inside a
// parameter stays as written. With the single parameter "URL", "{0} {2}" becomes "URL {2}".
std::string fillPlaceholders(std::string_view text, std::span<const std::string> params) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      auto close = text.find('}', i);
      // Leaves "{}" alone: its empty text would pass the digit test and make stoul throw.
      if (close != std::string_view::npos && close > i + 1) {
        auto digits = text.substr(i + 1, close - i - 1);
        bool numeric = std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
        // The limit of five digits keeps stoul within range; params.size() stands for "no such
        // parameter".
        std::size_t index = numeric && digits.size() < 6 ? std::stoul(std::string(digits)) : params.size();
        if (numeric && index < params.size()) {
          out += params[index];
          i = close + 1;
          continue;
        }
      }
    }
    // Copies just one character, so a brace that opens no placeholder does not hide the next one:
    // "{{0}" becomes "{URL".
    out += text[i++];
  }
  return out;
}

Translator::Translator(std::string locale, PluralRule rule) : locale_(std::move(locale)), rule_(rule) {}

base::Result<Translator> Translator::make(std::string_view locale) {
  std::string name = base::ascii::lower(locale);
  for (const auto& entry : kLocalePlurals) {
    if (entry.locale == name) return Translator(name, entry.rule);
  }
  return base::fail("translator: unknown locale \"" + std::string(locale) + "\"");
}

base::Status Translator::add(std::string_view key, std::string_view text, bool override) {
  auto it = texts_.find(key);
  if (it != texts_.end()) {
    if (!override) return base::fail("translator: key \"" + std::string(key) + "\" already exists");
    it->second = text;
    return {};
  }
  texts_.emplace(std::string(key), std::string(text));
  return {};
}

base::Status Translator::addCardinal(std::string_view key, PluralCategory category, std::string_view text,
                                     bool override) {
  // A new key gets its map here and its first form on the next line. try_emplace leaves an
  // existing form untouched, so a refused call changes nothing.
  auto& forms = cardinals_[std::string(key)];
  auto [it, inserted] = forms.try_emplace(category, text);
  if (inserted) return {};
  if (!override) return base::fail("translator: plural form of \"" + std::string(key) + "\" already exists");
  it->second = text;
  return {};
}

bool Translator::has(std::string_view key) const { return texts_.contains(key); }

bool Translator::hasCardinal(std::string_view key) const {
  auto it = cardinals_.find(key);
  return it != cardinals_.end() && !it->second.empty();
}

base::Result<std::string> Translator::translate(std::string_view key, std::span<const std::string> params) const {
  auto it = texts_.find(key);
  if (it == texts_.end()) return base::fail("translator: no text for \"" + std::string(key) + "\"");
  return fillPlaceholders(it->second, params);
}

base::Result<std::string> Translator::cardinal(std::string_view key, std::string_view number) const {
  auto it = cardinals_.find(key);
  if (it == cardinals_.end()) return base::fail("translator: no plural forms for \"" + std::string(key) + "\"");
  // There is no fallback to another category: under the "ru" rule "22" needs the form for few and
  // "255" the one for many.
  auto form = it->second.find(rule_(number));
  if (form == it->second.end()) {
    return base::fail("translator: no plural form of \"" + std::string(key) + "\" for " + std::string(number));
  }
  std::array<std::string, 1> params{std::string(number)};
  return fillPlaceholders(form->second, params);
}

}  // namespace validate
