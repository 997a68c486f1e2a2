#include "charconv_double.hpp"

#include <locale.h>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <string>

namespace std {

from_chars_result from_chars(const char* first, const char* last, double& value, chars_format) {
  // strtod also reads hexadecimal, "inf" and "nan" spelt out and leading
  // blanks; only the decimal forms from_chars takes are let through.
  const char* p = first;
  if (p != last && *p == '-') ++p;
  if (p == last || !((*p >= '0' && *p <= '9') || *p == '.')) return {first, errc::invalid_argument};
  std::string copy(first, last);
  const std::size_t x = copy.find_first_of("xX");
  if (x != std::string::npos) copy.resize(x);
  static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  errno = 0;
  char* end = nullptr;
  const double parsed = strtod_l(copy.c_str(), &end, c);
  if (end == copy.c_str()) return {first, errc::invalid_argument};
  const char* stop = first + (end - copy.c_str());
  if (errno == ERANGE) return {stop, errc::result_out_of_range};
  value = parsed;
  return {stop, errc{}};
}

}  // namespace std
