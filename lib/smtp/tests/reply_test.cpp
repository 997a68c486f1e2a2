/*
 * Feeds SMTP reply lines one at a time to a fresh ReplyParser and checks what addLine reports,
 * then the code and text the parser has gathered, and how replyError renders a reply.
 */
#include "smtp/reply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "smtp/error.hpp"

namespace smtp {
namespace {

struct ReplyCase {
  std::vector<std::string> lines;
  int code;
  std::string text;
};

TEST(ReplyParser, CollectsSingleAndMultiLineReplies) {
  const std::vector<ReplyCase> cases = {
      {{"220 peer ready"}, 220, "peer ready"},
      {{"250"}, 250, ""},
      {{"250-peer", "250-8BITMIME", "250 AUTH LOGIN PLAIN"}, 250, "peer\n8BITMIME\nAUTH LOGIN PLAIN"},
      {{"550-first", "550-", "550 last"}, 550, "first\n\nlast"},
      {{"334 VXNlcm5hbWU6"}, 334, "VXNlcm5hbWU6"},
  };
  for (const auto& c : cases) {
    ReplyParser parser;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      auto done = parser.addLine(c.lines[i]);
      ASSERT_TRUE(done.has_value()) << c.lines[i];
      // addLine yields true on the closing line alone: "250-peer", "250-8BITMIME" and "250 AUTH
      // LOGIN PLAIN" must give false, false, true.
      EXPECT_EQ(*done, i + 1 == c.lines.size()) << c.lines[i];
    }
    EXPECT_EQ(parser.reply().code, c.code);
    EXPECT_EQ(parser.reply().text, c.text);
  }
}

TEST(ReplyParser, RefusesMalformedLines) {
  for (const std::string line : {"", "25", "2x0 ok", "250ok", "hello", "250_ok"}) {
    ReplyParser parser;
    EXPECT_FALSE(parser.addLine(line).has_value()) << line;
  }
  // Both lines are well formed by themselves; the second is refused because its code differs from
  // the 250 that opened the reply.
  ReplyParser parser;
  ASSERT_TRUE(parser.addLine("250-peer").has_value());
  EXPECT_FALSE(parser.addLine("251 other").has_value());
}

TEST(ReplyError, FormatsCodeAndJoinedText) {
  const base::Error e = replyError(Reply{550, "no such mailbox\ntry another"});
  EXPECT_EQ(e.message, "550 no such mailbox\ntry another");
  EXPECT_EQ(e.code, 550);
  // The code is padded to three digits, so 7 reads "007".
  EXPECT_EQ(replyError(Reply{7, "odd"}).message, "007 odd");
}

}  // namespace
}  // namespace smtp
