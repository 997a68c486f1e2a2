#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace interfaces {

// Sends plain-text mail. A switched-off mailer succeeds without sending anything.
class IMailer {
 public:
  virtual ~IMailer() = default;
  // Sends one mail and returns only when the whole SMTP dialogue is over.
  virtual base::Status Send(std::string_view recipient, std::string_view subject, std::string_view text) const = 0;

  // Hands one mail over to be sent in the background and returns at once; a
  // mail budget may hold it back and report it later in a summary. Fails only
  // when the mail cannot be queued. The failure mail goes this way. `detail`
  // ends the mail on a line of its own and is left out of summaries, which
  // count mails of one text together: what differs in every mail (a request
  // id) goes there.
  virtual base::Status Post(std::string_view recipient, std::string_view subject, std::string_view text,
                            std::string_view detail) const {
    return Send(recipient, subject, std::string(text) + "\r\n" + std::string(detail));
  }

  // For the stop: sends what was posted and not yet sent, within the
  // mailer's stop time limit, and returns how many mails stayed unsent.
  virtual std::size_t Drain() const { return 0; }
};

}  // namespace interfaces
