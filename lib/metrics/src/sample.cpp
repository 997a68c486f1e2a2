#include "metrics/sample.hpp"

#include <charconv>
#include <cmath>

namespace metrics {
namespace {

// Shortest text that reads back as the same double, always with a fraction
// or an exponent so that readers keep it a real number ("0.0", "42.5").
// A figure the system could not read (NaN, infinity) is reported as 0.0.
std::string real(double value) {
  if (!std::isfinite(value)) value = 0;
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string toJson(const Sample& sample) {
  // Written by hand: the document has a fixed shape and key order, and real
  // numbers read better as 0.38 than in the exponent form of a generic writer.
  std::string out;
  out.reserve(192);
  out += "{\"pid\":{\"cpu\":" + real(sample.pid.cpu);
  out += ",\"ram\":" + std::to_string(sample.pid.ram);
  out += ",\"conns\":" + std::to_string(sample.pid.conns);
  out += "},\"os\":{\"cpu\":" + real(sample.os.cpu);
  out += ",\"ram\":" + std::to_string(sample.os.ram);
  out += ",\"total_ram\":" + std::to_string(sample.os.totalRam);
  out += ",\"load_avg\":" + real(sample.os.loadAvg);
  out += ",\"conns\":" + std::to_string(sample.os.conns);
  out += "}}";
  return out;
}

}  // namespace metrics
