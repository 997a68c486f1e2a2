#pragma once
// One server reply: a three-digit code and its text. A multi-line reply
// ("250-first", "250 last") is collected line by line; its texts are joined
// by LF.

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace smtp {

struct Reply {
  int code = 0;
  std::string text;  // the lines' texts without code and separator, joined by "\n"
};

// Not thread safe; one parser per reply.
class ReplyParser {
 public:
  // Takes one line without its line end ("\r\n" or "\n"). Returns true once
  // the last line of the reply has been taken, false while more lines are due,
  // or an error for a line that is not "ddd", "ddd text" or "ddd-text", or
  // whose code differs from the first line's. After an error the parser is
  // spent.
  base::Result<bool> addLine(std::string_view line);

  // The reply collected so far; complete once AddLine returned true.
  const Reply& reply() const { return reply_; }
  Reply take() { return std::move(reply_); }

 private:
  Reply reply_;
  int lines_ = 0;
};

}  // namespace smtp
