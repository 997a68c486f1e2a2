/*
 * Carries one request through the route table and collects its response. dispatch starts the walk
 * at entry 0; a matching handler runs and may call next, which resumes after the entry in
 * position_, so handlers nest on the call stack. A walk that runs out of entries returns an error,
 * and answerError turns an error into a response. The steps share one response_, so what an
 * earlier step set stays until a later one replaces it.
 */
#include "exchange.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <random>

#include "base/ascii.hpp"
#include "fault.hpp"
#include "http/http_error.hpp"
#include "route_pattern.hpp"

namespace http::detail {

namespace {

bool varyHolds(std::string_view vary, std::string_view value) {
  while (!vary.empty()) {
    const std::size_t comma = vary.find(',');
    std::string_view item = vary.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (base::ascii::equalsNoCase(item, value)) return true;
    if (comma == std::string_view::npos) break;
    vary.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

void addVary(RequestContext& ctx, std::string_view value) {
  const std::string_view vary = ctx.responseHeader("Vary");
  if (vary.empty()) {
    ctx.setHeader("Vary", value);
    return;
  }
  if (varyHolds(vary, value)) return;
  // Joined on the stack: `vary` views the header that setHeader replaces.
  std::array<char, 256> joined;
  // The 2 is for ", ": "Origin" and "Accept-Encoding" need 6 + 2 + 15 = 23 bytes. A result over
  // 256 bytes is joined on the heap instead.
  const std::size_t size = vary.size() + 2 + value.size();
  if (size > joined.size()) {
    ctx.setHeader("Vary", std::string(vary) + ", " + std::string(value));
    return;
  }
  std::memcpy(joined.data(), vary.data(), vary.size());
  std::memcpy(joined.data() + vary.size(), ", ", 2);
  std::memcpy(joined.data() + vary.size() + 2, value.data(), value.size());
  ctx.setHeader("Vary", std::string_view(joined.data(), size));
}

std::string_view routingPath(std::string_view target) {
  // An absolute-form target ("http://host/p") routes by its path part.
  if (!target.starts_with('/')) {
    // A target with neither a leading slash nor a scheme, such as "*", keeps its text. The search
    // for the path starts 3 further on, past the separator's own slashes.
    const std::size_t scheme = target.find("://");
    if (scheme != std::string_view::npos) {
      const std::size_t slash = target.find('/', scheme + 3);
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
  }
  const std::size_t query = target.find('?');
  return query == std::string_view::npos ? target : target.substr(0, query);
}

// The order of initialisation matters: request_ is moved in first, and the paths and the method
// index are then derived from the member, not from the moved-from parameter.
Exchange::Exchange(const RouteTable& routes, const ServerSettings& settings, RequestView request, base::Context context,
                   std::pmr::memory_resource* memory)
    : routes_(routes),
      settings_(settings),
      request_(std::move(request)),
      rawPath_(routingPath(request_.target)),
      trimmedPath_(trimTrailingSlashes(rawPath_)),
      methodIndex_(detail::methodIndex(request_.method)),
      params_(memory),
      context_(std::move(context)),
      response_(memory) {}

std::string_view Exchange::requestId() const {
  if (!requestIdMade_) {
    std::random_device source;
    // Of the 64 bits drawn the loop uses the low 48, four per digit, lowest first: a value ending
    // in 0x2f starts the id with "f2".
    std::uint64_t bits = (static_cast<std::uint64_t>(source()) << 32) | source();
    constexpr std::string_view kDigits = "0123456789abcdef";
    for (char& digit : requestId_) {
      digit = kDigits[bits & 0xf];
      bits >>= 4;
    }
    requestIdMade_ = true;
  }
  return {requestId_.data(), requestId_.size()};
}

// The exchange is over once it is destroyed: anything still holding a copy of
// the request's context learns that its request is gone.
Exchange::~Exchange() { context_.cancel(); }

std::string_view Exchange::param(std::string_view name) const {
  for (const auto& [key, value] : params_) {
    if (key == name) return value;
  }
  return {};
}

std::string_view Exchange::header(std::string_view name) const {
  for (const auto& [key, value] : request_.headers) {
    if (base::ascii::equalsNoCase(key, name)) return value;
  }
  return {};
}

void Exchange::setHeader(std::string_view name, std::string_view value) {
  // Replaces the first header of that name; further ones added through addHeader stay.
  for (auto& [key, existing] : response_.headers) {
    if (base::ascii::equalsNoCase(key, name)) {
      existing.assign(value);
      return;
    }
  }
  addHeader(name, value);
}

void Exchange::addHeader(std::string_view name, std::string_view value) { response_.headers.emplace_back(name, value); }

std::string_view Exchange::responseHeader(std::string_view name) const {
  for (const auto& [key, value] : response_.headers) {
    if (base::ascii::equalsNoCase(key, name)) return value;
  }
  return {};
}

void Exchange::removeHeader(std::string_view name) {
  std::erase_if(response_.headers, [name](const auto& field) { return base::ascii::equalsNoCase(field.first, name); });
}

void Exchange::send(std::string body, std::string_view contentType) {
  response_.body = std::move(body);
  // A kept body takes precedence over body, so one left by an earlier step would hide this text.
  response_.kept.reset();
  if (contentType.empty()) {
    removeHeader("Content-Type");
  } else {
    setHeader("Content-Type", contentType);
  }
}

void Exchange::sendKept(std::shared_ptr<const KeptBody> body) {
  // send comes first because it clears kept. The pointer must not be null, since its content type
  // is read here.
  send(std::string(), body->contentType());
  response_.kept = std::move(body);
}

void Exchange::redirect(std::string_view location, int status) {
  response_.status = status;
  setHeader("Location", location);
  send(std::string(), "");
}

base::Status Exchange::next() { return walkFrom(position_ + 1); }

base::Status Exchange::walkFrom(std::size_t index) {
  const std::vector<RouteEntry>& entries = routes_.entries(methodIndex_);
  for (std::size_t i = index; i < entries.size(); ++i) {
    // On a match the entries counted here, left by the previous route, are dropped from the front:
    // with 2 old and 1 new, the new one remains.
    const std::size_t before = params_.size();
    if (!entries[i].matches(trimmedPath_, params_)) continue;
    // Later matches must not see an earlier route's parameters.
    params_.erase(params_.begin(), params_.begin() + static_cast<std::ptrdiff_t>(before));
    // Set before the handler runs, because next continues from position_ + 1.
    position_ = i;
    return entries[i].handler(*this);
  }
  std::string allow;
  base::Error error = routes_.endOfWalk(methodIndex_, trimmedPath_, rawPath_, allow);
  if (!allow.empty()) setHeader("Allow", allow);
  return base::fail(std::move(error));
}

bool Exchange::walkIsNonBlocking() const { return routes_.onlyBuiltinSteps(methodIndex_, trimmedPath_); }

base::Status Exchange::dispatch() {
  try {
    return walkFrom(0);
  } catch (...) {
    // A fault in a nested next unwinds through the outer handlers before it becomes an error here,
    // unless one of them catches it.
    return base::fail(errorFromFault(std::current_exception()));
  }
}

void Exchange::answerError(const base::Error& error) {
  if (!settings_.errorHandler) {
    response_.status = isHttpError(error) ? statusOf(error) : 500;
    send(error.message, kPlainText);
    return;
  }
  base::Status handled;
  try {
    handled = settings_.errorHandler(*this, error);
  } catch (...) {
    handled = base::fail("error handler fault");
  }
  if (handled) return;
  // Reached when the error handler threw or returned a failure: its status and body are replaced,
  // but other headers it set remain.
  response_.status = 500;
  send("Internal Server Error", kPlainText);
}

}  // namespace http::detail
