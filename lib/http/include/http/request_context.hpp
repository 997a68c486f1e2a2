#pragma once
// The per-request object handed to every entry of the request chain. It owns
// the request (read-only) and the response under construction. It never
// exposes the socket and includes no Beast/Asio header.
//
// Thread safety: one RequestContext is used by one thread at a time.
// Lifetime: valid only during the call of the handler it is passed to; string
// views into the request stay valid for the same time.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "http/kept_body.hpp"

namespace http {

class RequestContext {
 public:
  virtual ~RequestContext() = default;

  // --- request -----------------------------------------------------------
  virtual std::string_view method() const = 0;  // "GET", "POST", ... as sent
  virtual std::string_view path() const = 0;    // routing path: raw, undecoded, no query
  virtual std::string_view target() const = 0;  // the request target as sent (with query)
  // A route parameter as the path sent it (case kept, not decoded); "" if none.
  virtual std::string_view param(std::string_view name) const = 0;
  // A request header (name compared without case); "" when absent.
  virtual std::string_view header(std::string_view name) const = 0;
  virtual std::string_view body() const = 0;
  // The request's cancellation context: handed to every database call.
  virtual const base::Context& context() const = 0;
  // The client's IP address as text; "" when it is not known.
  virtual std::string_view clientAddress() const { return {}; }
  // A short random name of this request (hex digits), made when first asked
  // and the same for the rest of the request, so that a failure's page, log
  // line and mail can be matched; "" where no server made the request.
  virtual std::string_view requestId() const { return {}; }

  // --- response ----------------------------------------------------------
  virtual void status(int code) = 0;
  virtual int status() const = 0;
  // Replace / append a response header.
  virtual void setHeader(std::string_view name, std::string_view value) = 0;
  virtual void addHeader(std::string_view name, std::string_view value) = 0;
  virtual std::string_view responseHeader(std::string_view name) const = 0;
  // Set the whole response body and its content type ("" leaves no Content-Type).
  virtual void send(std::string body, std::string_view contentType) = 0;
  // Send a body kept for many requests (see kept_body.hpp), with its content
  // type, without copying it; the server picks its compressed copy for a
  // client that accepts one.
  virtual void sendKept(std::shared_ptr<const KeptBody> body) { send(std::string(body->bytes()), body->contentType()); }
  // 302 (or the given status) with Location and no body.
  virtual void redirect(std::string_view location, int status = 302) = 0;
  // Holds the answer back for `delay` before it is written (a context that
  // writes nothing itself ignores it).
  virtual void delayAnswer(std::chrono::milliseconds /*delay*/) {}

  // --- chain ---------------------------------------------------------------
  // Run the rest of the request chain (the entries after this one) and return
  // its result. Entry steps (an access check, cross-origin, recovery) call it;
  // page handlers never do.
  virtual base::Status next() = 0;
};

}  // namespace http
