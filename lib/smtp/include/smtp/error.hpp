#pragma once
// The errors a send can end with. Every error is a base::Error; an error made
// from a server reply carries the reply code in Error::code (in kErrorDomain),
// all others 0.

#include <string_view>

#include "base/error.hpp"
#include "smtp/reply.hpp"

namespace smtp {

// The domain of errors whose code is a server's reply code.
inline constexpr base::ErrorDomain kErrorDomain{"smtp"};

// The sender or a recipient would break the command line it is written into.
inline constexpr std::string_view kLineBreakInAddress = "smtp: A line must not contain CR or LF";
// The server answered EHLO without AUTH while the send has an authentication hook.
inline constexpr std::string_view kAuthNotSupported = "smtp: server doesn't support AUTH";

// A reply with an unexpected code: "%03d %s" of its code and text; code set.
base::Error replyError(const Reply& reply);

}  // namespace smtp
