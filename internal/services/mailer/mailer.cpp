#include "mailer.hpp"

#include "base/unicode.hpp"
#include "text.hpp"

namespace mailer {

mailer::mailer(std::string host, std::string port, std::string user, std::string password,
               std::shared_ptr<smtp::Client> client)
    : isEnabled(true),
      host(std::move(host)),
      port(std::move(port)),
      user(std::move(user)),
      password(std::move(password)),
      client(std::move(client)) {}

base::Status mailer::Send(std::string_view recipient, std::string_view subject, std::string_view text) const {
  if (!isEnabled) return {};
  smtp::SendRequest request{host + ":" + port, GetMailerAuth(user, password), user,
                            {std::string(recipient)}, BuildMessage(recipient, user, subject, text)};
  return client->Send(request);
}

std::shared_ptr<mailerAuth> mailer::GetMailerAuth(std::string username, std::string password) const {
  return std::make_shared<mailerAuth>(std::move(username), std::move(password));
}

std::unique_ptr<interfaces::IMailer> Init(const interfaces::IEnv& env) { return Init(env, smtp::Settings{}); }

std::unique_ptr<interfaces::IMailer> Init(const interfaces::IEnv& env, smtp::Settings limits) {
  const std::string host(base::trimSpace(env.GetSMTPHost()));
  const std::string port(base::trimSpace(env.GetSMTPPort()));
  const std::string user(base::trimSpace(env.GetSMTPUser()));
  const std::string password(base::trimSpace(env.GetSMTPPassword()));
  if (host.empty() || port.empty() || user.empty() || password.empty()) return std::make_unique<mailer>();
  return std::make_unique<mailer>(host, port, user, password, std::make_shared<smtp::Client>(limits));
}

std::string BuildMessage(std::string_view recipient, std::string_view sender, std::string_view subject,
                         std::string_view text) {
  std::string message;
  message.reserve(96 + recipient.size() + sender.size() + subject.size() + text.size());
  message.append("To: ").append(recipient).append("\r\n");
  message.append("From: ").append(sender).append("\r\n");
  message.append("Subject: ").append(subject).append("\r\n");
  message.append("Content-Type: text/plain; charset=\"UTF-8\"").append("\n\r\n");
  message.append(text).append("\r\n");
  return message;
}

}  // namespace mailer
