#pragma once
// Message texts of one locale.
//
// A Translator holds, per key, one message text with numbered placeholders
// "{0}", "{1}", ... and optionally the plural word forms of that key, one per
// plural category of the locale. It knows no texts of its own: whoever makes
// it registers them (for the validator, through Validator::registerTranslation).
//
// Value type: copies are independent. Not synchronised: it is filled on one
// thread; once filled, its const members only read, so any number of threads
// may use it at once (the blog makes one at start). A failed registration
// leaves the translator as it was.

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "validate/plural.hpp"

namespace validate {

class Translator {
 public:
  Translator(std::string locale, PluralRule rule);

  // A translator for a locale whose plural rule is known ("ru", "uk", "be",
  // "en", "de", ...; compared without case). Fails for any other locale.
  static base::Result<Translator> make(std::string_view locale);

  const std::string& locale() const { return locale_; }

  // Registers the text of `key`. Fails when the key has a text already,
  // unless `override` is set.
  base::Status add(std::string_view key, std::string_view text, bool override = false);
  // Registers the word form of `key` for one plural category; "{0}" in it
  // stands for the number.
  base::Status addCardinal(std::string_view key, PluralCategory category, std::string_view text, bool override = false);

  bool has(std::string_view key) const;
  bool hasCardinal(std::string_view key) const;

  // The text of `key` with "{i}" replaced by params[i]. Fails for a key
  // without a text.
  base::Result<std::string> translate(std::string_view key, std::span<const std::string> params) const;
  // The word form of `key` for `number` (decimal text) with "{0}" replaced by
  // the number. Fails when the key has no form for the number's category.
  base::Result<std::string> cardinal(std::string_view key, std::string_view number) const;

 private:
  std::string locale_;
  PluralRule rule_;
  std::map<std::string, std::string, std::less<>> texts_;
  std::map<std::string, std::map<PluralCategory, std::string>, std::less<>> cardinals_;
};

// Replaces every "{i}" in `text` with params[i]; placeholders without a
// parameter stay as they are.
std::string fillPlaceholders(std::string_view text, std::span<const std::string> params);

}  // namespace validate
