/*
 * Builds the map of named functions that templates call, with the year and grid helpers that C++
 * code can call directly. Apart from `embed`, which fails whatever it is given, each entry checks
 * its argument count through wantArgs, then the kinds of the arguments it takes, and answers a
 * mismatch with a failed result. `now` and TemplateYear share one cached local time per thread,
 * while the entries that show settings read them through a captured reference when called.
 */
#include "services/config/functions.hpp"

#include <ctime>

namespace config {
namespace {

base::Status wantArgs(std::span<const html::Value> args, std::size_t count, std::string_view name) {
  if (args.size() == count) return {};
  return base::fail("wrong number of args for " + std::string(name) + ": want " + std::to_string(count) + " got " +
                    std::to_string(args.size()));
}

// localtime_r takes a process-wide lock; every page calls `now`, so each
// thread converts the time once per second. Template functions never suspend,
// so the per-thread copy cannot be read from another thread.
html::DateTime localNow() {
  thread_local std::time_t convertedAt = -1;
  thread_local html::DateTime converted;
  const std::time_t t = std::time(nullptr);
  // Compared with != and not <, so a system clock set backwards also brings a new conversion.
  if (t != convertedAt) {
    std::tm local{};
    localtime_r(&t, &local);
    // std::tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 becomes year
    // 2024, month 1.
    converted = html::DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                               local.tm_hour,        local.tm_min,     local.tm_sec};
    convertedAt = t;
  }
  return converted;
}

}  // namespace

int TemplateYear() { return localNow().year; }

// `index` counts from 0. With length 6, index 2 gives true (3 % 3 == 0 and 3 != 6), index 5 gives
// false because 6 is the length itself.
bool gridsep(std::int64_t index, std::int64_t length) { return (index + 1) % 3 == 0 && index + 1 != length; }

html::FunctionMap TemplateFunctions(const env::Settings& env) {
  html::FunctionMap functions;
  functions["embed"] = [](std::span<const html::Value>) -> base::Result<html::Value> {
    return base::fail("layout called unexpectedly.");
  };
  functions["now"] = [](std::span<const html::Value> args) -> base::Result<html::Value> {
    if (auto ok = wantArgs(args, 0, "now"); !ok) return base::fail(ok.error());
    return html::Value(localNow());
  };
  functions["noescape"] = [](std::span<const html::Value> args) -> base::Result<html::Value> {
    if (auto ok = wantArgs(args, 1, "noescape"); !ok) return base::fail(ok.error());
    if (!args[0].isText()) return base::fail("noescape: want text, got " + std::string(args[0].kindName()));
    // The text is copied into a string of its own, so the result does not lean on the argument's
    // storage.
    return html::Value(html::TrustedHtml{std::string(args[0].asText())});
  };
  functions["gridsep"] = [](std::span<const html::Value> args) -> base::Result<html::Value> {
    if (auto ok = wantArgs(args, 2, "gridsep"); !ok) return base::fail(ok.error());
    // Both kinds are checked before asInt is called; a number passed as text is refused, not
    // converted.
    if (args[0].kind() != html::Value::Kind::integer || args[1].kind() != html::Value::Kind::integer) {
      return base::fail("gridsep: want two integers");
    }
    return html::Value(gridsep(args[0].asInt(), args[1].asInt()));
  };
  functions["version"] = [&env](std::span<const html::Value> args) -> base::Result<html::Value> {
    if (auto ok = wantArgs(args, 0, "version"); !ok) return base::fail(ok.error());
    return html::Value(env.StaticVersion);
  };
  functions["siteTitle"] = [&env](std::span<const html::Value> args) -> base::Result<html::Value> {
    if (auto ok = wantArgs(args, 0, "siteTitle"); !ok) return base::fail(ok.error());
    return html::Value(env.SiteTitle);
  };
  functions["ga"] = [&env](std::span<const html::Value> args) -> base::Result<html::Value> {
    if (auto ok = wantArgs(args, 0, "ga"); !ok) return base::fail(ok.error());
    return html::Value(env.GAEnabled);
  };
  return functions;
}

}  // namespace config
