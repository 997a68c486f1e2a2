#pragma once
#include <string_view>

#include "base/error.hpp"

namespace interfaces {

// Sends one plain-text mail. Returns only when the whole SMTP dialogue is over.
// A switched-off mailer succeeds without sending anything.
class IMailer {
 public:
  virtual ~IMailer() = default;
  virtual base::Status Send(std::string_view recipient, std::string_view subject,
                            std::string_view text) const = 0;
};

}  // namespace interfaces
