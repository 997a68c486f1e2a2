#pragma once
// One request/response exchange: the concrete RequestContext. It holds a
// plain copy of what was read (no Beast types, so this file stays cheap to
// compile) and the response under construction, and walks the route table.
//
// Thread safety: one thread at a time. The exchange lives in its
// connection's coroutine, which different loop threads may resume one after
// another; the event loop's hand-overs order the accesses.

#include <array>
#include <chrono>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/server.hpp"
#include "route_table.hpp"

namespace http::detail {

// Per-request memory (header lists, header texts, route parameters) comes
// from the connection's arena, which is reset between requests: a request
// that fits it costs no heap allocation.
struct RequestView {
  explicit RequestView(std::pmr::memory_resource* memory = std::pmr::get_default_resource()) : headers(memory) {}
  std::string clientAddress;  // the peer's IP address as text
  std::string_view method;
  std::string_view target;
  std::pmr::vector<std::pair<std::string_view, std::string_view>> headers;
  std::string body;
};

struct ResponseData {
  explicit ResponseData(std::pmr::memory_resource* memory = std::pmr::get_default_resource()) : headers(memory) {}
  int status = 200;
  std::pmr::vector<std::pair<std::pmr::string, std::pmr::string>> headers;
  std::string body;
  // A body shared with a cache; used instead of `body` when set.
  std::shared_ptr<const KeptBody> kept;
  // How long the answer is held back before it is written.
  std::chrono::milliseconds delay{0};

  std::string_view bodyView() const { return kept ? kept->bytes() : std::string_view(body); }
};

// The routing path of a request target: its path without the query, as sent.
std::string_view routingPath(std::string_view target);

// Adds `value` to the answer's Vary header unless it holds it already.
void addVary(RequestContext& ctx, std::string_view value);

inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

// Hex digits of a request id: 48 random bits, enough to tell apart the
// failures of years, short enough to read out.
inline constexpr std::size_t kRequestIdDigits = 12;

class Exchange final : public RequestContext {
 public:
  // `context` is the request's cancellation context; `memory` the arena that
  // the request view came from.
  Exchange(const RouteTable& routes, const ServerSettings& settings, RequestView request, base::Context context,
           std::pmr::memory_resource* memory = std::pmr::get_default_resource());
  ~Exchange() override;

  std::string_view method() const override { return request_.method; }
  std::string_view path() const override { return rawPath_; }
  std::string_view target() const override { return request_.target; }
  std::string_view param(std::string_view name) const override;
  std::string_view header(std::string_view name) const override;
  std::string_view body() const override { return request_.body; }
  const base::Context& context() const override { return context_; }

  void status(int code) override { response_.status = code; }
  int status() const override { return response_.status; }
  void setHeader(std::string_view name, std::string_view value) override;
  void addHeader(std::string_view name, std::string_view value) override;
  std::string_view responseHeader(std::string_view name) const override;
  void send(std::string body, std::string_view contentType) override;
  void redirect(std::string_view location, int status) override;
  base::Status next() override;

  void sendKept(std::shared_ptr<const KeptBody> body) override;
  std::string_view clientAddress() const override { return request_.clientAddress; }
  std::string_view requestId() const override;
  // The connection waits on a timer, not on a thread.
  void delayAnswer(std::chrono::milliseconds delay) override { response_.delay = delay; }

  // Index of the method in the table, -1 when the server does not know it.
  int methodIndex() const { return methodIndex_; }
  // A HEAD request: answered like GET, without the body.
  bool isHead() const { return request_.method == "HEAD"; }
  // Whether the whole walk runs only shipped steps, none of which blocks.
  bool walkIsNonBlocking() const;
  // The walk from the first entry; faults raised by handlers become errors.
  base::Status dispatch();
  // Builds the answer to a failed request through the error handler.
  void answerError(const base::Error& error);
  // Whether answerError would run user code (and so may block).
  bool errorHandlerMayBlock() const { return static_cast<bool>(settings_.errorHandler); }

  ResponseData& response() { return response_; }

 private:
  base::Status walkFrom(std::size_t index);
  void removeHeader(std::string_view name);

  const RouteTable& routes_;
  const ServerSettings& settings_;
  RequestView request_;
  std::string_view rawPath_;
  std::string_view trimmedPath_;
  int methodIndex_;
  std::size_t position_ = 0;  // the entry being run
  RouteParams params_;
  base::Context context_;
  ResponseData response_;
  // Made on first demand: a request that never fails draws no random number.
  mutable std::array<char, kRequestIdDigits> requestId_{};
  mutable bool requestIdMade_ = false;
};

}  // namespace http::detail
