#pragma once
// The floating-point from_chars overload this standard library lacks, with the
// same contract for the general format: no leading white space or "+", the
// longest prefix that reads as a decimal number, the C locale.
#include <charconv>
#include <system_error>

namespace std {
from_chars_result from_chars(const char* first, const char* last, double& value,
                             chars_format format = chars_format::general);
}
