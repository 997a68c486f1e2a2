/*
 * Assembles one reply from lines fed in one at a time: each must repeat the first line's code,
 * their texts are joined with '\n', and true comes back for the line that ends the reply.
 */
#include "smtp/reply.hpp"

#include <string>

#include "base/ascii.hpp"

namespace smtp {
namespace {

// A reply longer than this is not an SMTP server talking.
constexpr int kMaxReplyLines = 1000;

}  // namespace

base::Result<bool> ReplyParser::addLine(std::string_view line) {
  const bool wellFormed = line.size() >= 3 && base::ascii::isDigit(line[0]) && base::ascii::isDigit(line[1]) &&
                          base::ascii::isDigit(line[2]) && (line.size() == 3 || line[3] == ' ' || line[3] == '-');
  if (!wellFormed) return base::fail("smtp: malformed reply line \"" + std::string(line) + "\"");
  const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  if (lines_ > 0 && code != reply_.code) {
    return base::fail("smtp: reply code changed within a reply: \"" + std::string(line) + "\"");
  }
  if (++lines_ > kMaxReplyLines) return base::fail("smtp: reply has too many lines");

  const std::string_view text = line.size() > 4 ? line.substr(4) : std::string_view{};
  if (lines_ > 1) reply_.text += '\n';
  reply_.code = code;
  reply_.text += text;
  // A bare code or a blank after it ends the reply: "250-SIZE" returns false, "250 OK" true.
  return line.size() == 3 || line[3] == ' ';
}

}  // namespace smtp
