#pragma once
// Plural categories of a number, as a language's grammar chooses word forms.

#include <string_view>

namespace validate {

enum class PluralCategory { one, few, many, other };

// How a language picks the category of a number written in decimal
// ("255", "1.5"). The text is what the message shows, so a number written
// with a fractional part ("1.0") counts as fractional.
using PluralRule = PluralCategory (*)(std::string_view number);

// Russian and its neighbours: one (1, 21, 101), few (2-4, 22-24), many
// (0, 5-20, 25-30, 11-14 of every hundred), other (any fractional number).
PluralCategory eastSlavicCardinal(std::string_view number);

// Languages with one form for 1 and another for everything else.
PluralCategory oneOtherCardinal(std::string_view number);

}  // namespace validate
