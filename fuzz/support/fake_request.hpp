/*
 * Lets a handler be called directly, with public fields in place of a connection. The caller fills
 * headers, runs the handler, then reads the code, the response headers, the body and passedOn.
 * Nothing resets these between calls, so each run needs a fresh object.
 */
#pragma once
// A request context without a server: one request header, a recorded answer,
// and a chain whose rest only notes that it was reached.

#include <map>
#include <string>
#include <string_view>

#include "http/request_context.hpp"

namespace fuzz {

class FakeRequest final : public http::RequestContext {
 public:
  std::map<std::string, std::string, std::less<>> headers;  // names lower-case
  std::map<std::string, std::string, std::less<>> responseHeaders;
  std::string responseBody;
  int code = 200;
  bool passedOn = false;

  std::string_view method() const override { return "GET"; }
  std::string_view path() const override { return "/admin"; }
  std::string_view target() const override { return "/admin"; }
  std::string_view param(std::string_view) const override { return {}; }
  // Lowers ASCII letters before the lookup, so "Authorization" finds the key "authorization",
  // while a key stored with capitals is never found. The view points into the map and lasts only
  // as long as its entry stays unchanged.
  std::string_view header(std::string_view name) const override {
    std::string lower(name);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    auto it = headers.find(lower);
    return it == headers.end() ? std::string_view{} : std::string_view(it->second);
  }
  std::string_view body() const override { return {}; }
  const base::Context& context() const override { return context_; }

  void status(int value) override { code = value; }
  int status() const override { return code; }
  void setHeader(std::string_view name, std::string_view value) override {
    responseHeaders.insert_or_assign(std::string(name), std::string(value));
  }
  void addHeader(std::string_view name, std::string_view value) override { setHeader(name, value); }
  // Unlike header(), this matches the name exactly as the handler spelled it.
  std::string_view responseHeader(std::string_view name) const override {
    auto it = responseHeaders.find(name);
    return it == responseHeaders.end() ? std::string_view{} : std::string_view(it->second);
  }
  // Leaves code alone, so it stays 200 unless the handler sets a status.
  void send(std::string text, std::string_view) override { responseBody = std::move(text); }
  void redirect(std::string_view location, int value) override {
    code = value;
    setHeader("Location", location);
  }
  base::Status next() override {
    passedOn = true;
    return {};
  }

 private:
  base::Context context_;
};

}  // namespace fuzz
