/*
 * Stands in for a live request: fixed answers on the request side, a real engine on the rendering
 * side, and fields that keep the outcome for the test to inspect. Rendering arrives through the
 * protected hook, is counted and passed on to the engine, and the finished body comes back through
 * `sendKept`.
 */
#pragma once
// A request context that renders through a real view engine and records
// what was sent, for tests of kept pages without a server.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/request_context.hpp"
#include "http/server.hpp"

class RenderingRequest final : public http::RequestContext {
 public:
  // Only a reference to the engine is kept, so the engine has to outlive this object.
  explicit RenderingRequest(http::ViewEngine& engine, std::string target = "/")
      : engine_(engine), target_(std::move(target)) {}

  // Null until something is sent; a later send replaces it.
  std::shared_ptr<const http::KeptBody> sent;
  int renders = 0;
  // The last redirect: its status (0 for none) and its Location.
  int redirectStatus = 0;
  std::string location;

  std::string_view method() const override { return "GET"; }
  // Cuts the target at the query: "/a?b=1" gives "/a". Without a question mark `find` returns npos
  // and `substr` keeps the whole target.
  std::string_view path() const override { return std::string_view(target_).substr(0, target_.find('?')); }
  std::string_view target() const override { return target_; }
  std::string_view param(std::string_view) const override { return {}; }
  std::string_view header(std::string_view) const override { return {}; }
  std::string_view body() const override { return {}; }
  const base::Context& context() const override { return context_; }
  void status(int) override {}
  int status() const override { return 200; }
  void setHeader(std::string_view, std::string_view) override {}
  void addHeader(std::string_view, std::string_view) override {}
  std::string_view responseHeader(std::string_view) const override { return {}; }
  // Reaching the ordinary send marks the test as failed, so a page that bypasses the kept route
  // cannot go unnoticed.
  void send(std::string, std::string_view) override { ADD_FAILURE() << "a kept page is sent kept"; }
  void sendKept(std::shared_ptr<const http::KeptBody> body) override { sent = std::move(body); }
  void redirect(std::string_view to, int code) override {
    redirectStatus = code;
    location = std::string(to);
  }
  base::Status next() override { return {}; }

  // Refuses the direct render, leaving `renderInto` as the one way to the engine.
  base::Status render(std::string_view, const html::ViewData&, std::string_view) override {
    return base::fail("not used");
  }

 protected:
  base::Status renderInto(std::string& out, std::string_view name, const html::ViewData& data,
                          std::string_view layout) override {
    // Counted before the engine runs, so a failed render counts too.
    ++renders;
    return engine_.render(out, name, data, layout);
  }

 private:
  http::ViewEngine& engine_;
  std::string target_;
  base::Context context_;
};
