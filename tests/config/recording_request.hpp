#pragma once
// A request context that records what was sent, for tests of kept pages
// without a server, and a renderer of the site's templates that counts its
// renders.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/request_context.hpp"
#include "services/config/functions.hpp"
#include "services/config/page_renderer.hpp"
#include "services/env/settings.hpp"

class RecordingRequest final : public http::RequestContext {
 public:
  explicit RecordingRequest(std::string target = "/") : target_(std::move(target)) {}

  std::shared_ptr<const http::KeptBody> sent;
  // The last redirect: its status (0 for none) and its Location.
  int redirectStatus = 0;
  std::string location;

  std::string_view method() const override { return "GET"; }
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
  void send(std::string, std::string_view) override { ADD_FAILURE() << "a kept page is sent kept"; }
  void sendKept(std::shared_ptr<const http::KeptBody> body) override { sent = std::move(body); }
  void redirect(std::string_view to, int code) override {
    redirectStatus = code;
    location = std::string(to);
  }
  base::Status next() override { return {}; }

 private:
  std::string target_;
  base::Context context_;
};

// The renderer of the templates below `directory` with the site's functions,
// `now` counted in `renders`: the layout calls it once per page it renders.
inline std::unique_ptr<config::PageRenderer> CountingRenderer(const env::Settings& env, const std::string& directory,
                                                              int& renders) {
  html::FunctionMap functions = config::TemplateFunctions(env);
  functions["now"] = [now = functions["now"], &renders](std::span<const html::Value> args) {
    ++renders;
    return now(args);
  };
  return std::make_unique<config::PageRenderer>(directory, std::move(functions));
}
