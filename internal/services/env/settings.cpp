/*
 * Fills a Settings from raw text, one key and value at a time. set tries the keys that need
 * conversion first and then a table of plain text members; it reports no failure, so a value that
 * does not parse falls back to a default or leaves the member as it was, depending on the key.
 * settle then derives the site URL from the stored domain and port and fills empty site texts, so
 * it belongs after the last set.
 */
#include "services/env/settings.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "dto/site.hpp"

namespace env {
namespace {

// A whole number of MiB from 0 to 1 TiB; anything else gives the default.
std::size_t mebibytesOr(std::string_view text, std::size_t fallback) {
  std::size_t value = 0;
  // from_chars stops at the first character that is not a digit and still reports success, so
  // "64MB" is told from "64" only by where it stopped.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The upper limit also bounds the caller's shift to bytes: 2^20 MiB shifted by 20 is 2^40, well
  // inside 64 bits.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > (std::size_t{1} << 20)) {
    return fallback;
  }
  return value;
}

}  // namespace

namespace {

// Takes digits only: an empty text, a sign, white space at either end or a number beyond 64 bits
// gives nullopt.
std::optional<std::uint64_t> wholeNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The login throttle's keys; false for any other key.
bool setLoginThrottle(http::LoginThrottleSettings& throttle, std::string_view key, std::string_view value) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  // Parsed before the key is known; for a key of another group the result is simply dropped.
  const std::optional<std::uint64_t> number = wholeNumber(value);
  // Returns true even when the number did not parse, because the result says that the key belongs
  // here, not that a value was stored. The field then keeps what it held, so a malformed value
  // leaves the throttle's setting unchanged.
  const auto store = [&](auto& field, auto convert) {
    if (number) field = convert(*number);
    return true;
  };
  // The fields differ in type, so each key names its converter along with its field;
  // ADMIN_LOGIN_DELAY_STEP_MS=500 becomes milliseconds(500).
  const auto count = [](std::uint64_t n) { return static_cast<std::size_t>(n); };
  const auto ms = [](std::uint64_t n) { return milliseconds(static_cast<milliseconds::rep>(n)); };
  const auto s = [](std::uint64_t n) { return seconds(static_cast<seconds::rep>(n)); };
  if (key == "ADMIN_LOGIN_FREE_FAILURES") return store(throttle.freeFailures, count);
  if (key == "ADMIN_LOGIN_DELAY_STEP_MS") return store(throttle.delayStep, ms);
  if (key == "ADMIN_LOGIN_MAX_DELAY_MS") return store(throttle.maxDelay, ms);
  if (key == "ADMIN_LOGIN_LOCKOUT_FAILURES") return store(throttle.lockoutFailures, count);
  if (key == "ADMIN_LOGIN_WINDOW_SECONDS") return store(throttle.window, s);
  if (key == "ADMIN_LOGIN_LOCKOUT_SECONDS") return store(throttle.lockout, s);
  return false;
}

}  // namespace

void Settings::set(std::string_view key, std::string_view value) {
  if (key == "GA_ENABLED") {
    // Anything but the exact text "true" switches it off, "1" and "TRUE" included.
    gaEnabled = value == "true";
    return;
  }
  // Uploaded files.
  if (key == "MEDIA_CACHE_MB") {
    // The text counts MiB and the member bytes: "32" becomes 32 << 20, which is 33554432.
    mediaCacheBytes = mebibytesOr(value, kDefaultMediaCacheMB) << 20;
    return;
  }
  if (key == "LOOP_THREADS") {
    // Anything but a plain number up to the server's bound means the default.
    std::size_t threads = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), threads);
    // A number above the bound is not cut down to it but becomes 0, as do "8x" and an empty value.
    loopThreads = ec == std::errc() && end == value.data() + value.size() && threads <= kMaxLoopThreads ? threads : 0;
    return;
  }
  // A throttle key ends here whether or not its value parsed; only other keys go on to the text
  // table.
  if (setLoginThrottle(loginThrottle, key, value)) return;
  // Every text setting; a key not listed here is ignored.
  const std::pair<std::string_view, std::string*> fields[] = {
      {"APP_PORT", &appPort},
      {"DB_HOST", &dbHost},
      {"DB_PORT", &dbPort},
      {"DB_NAME", &dbName},
      {"DB_USER", &dbUser},
      {"DB_PASSWORD", &dbPassword},
      {"SMTP_HOST", &smtpHost},
      {"SMTP_PORT", &smtpPort},
      {"SMTP_USER", &smtpUser},
      {"SMTP_PASSWORD", &smtpPassword},
      {"STATIC_VERSION", &staticVersion},
      {"ADMIN_EMAIL", &adminEmail},
      {"ADMIN_USER", &adminUser},
      {"ADMIN_PASSWORD", &adminPassword},
      {"SITE_DOMAIN", &siteDomain},
      {"SITE_URL", &siteURL},
      {"SITE_TITLE", &siteTitle},
      {"SITE_DESCRIPTION", &siteDescription},
      {"SITE_KEYWORDS", &siteKeywords},
      {"CACHE_CHECK_MS", &cacheCheckMS},
      {"PAGE_CACHE_ENTRIES", &pageCacheEntries},
      {"PAGE_CACHE_MB", &pageCacheMB},
      {"DB_CONNECT_TIMEOUT", &dbConnectTimeout},
      {"DB_READ_TIMEOUT", &dbReadTimeout},
      {"DB_WRITE_TIMEOUT", &dbWriteTimeout},
      {"DB_MAX_OPEN", &dbMaxOpen},
      {"DB_WAIT_TIMEOUT", &dbWaitTimeout},
      {"DB_MAX_WAITING", &dbMaxWaiting},
      {"DB_ADMIN_RESERVE", &dbAdminReserve},
      {"DB_SEARCH_SHARE", &dbSearchShare},
      {"DB_TLS", &dbTls},
      {"DB_TLS_CA", &dbTlsCa},
      {"MAIL_BURST", &mailBurst},
      {"MAIL_INTERVAL", &mailInterval},
      {"MAIL_QUEUE_SIZE", &mailQueueSize},
      {"MAIL_STOP_TIMEOUT", &mailStopTimeout},
      {"HTTP_IDLE_TIMEOUT", &httpIdleTimeout},
      {"HTTP_HEADER_TIMEOUT", &httpHeaderTimeout},
      {"HTTP_BODY_TIMEOUT", &httpBodyTimeout},
      {"HTTP_BODY_MIN_RATE", &httpBodyMinRate},
      {"HTTP_BODY_MAX_TIME", &httpBodyMaxTime},
      {"HTTP_MAX_CONNECTIONS", &httpMaxConnections},
      {"HTTP_ADDRESS_SHARE", &httpAddressShare},
      {"HTTP_STOP_TIMEOUT", &httpStopTimeout},
      {"TRUSTED_PROXIES", &trustedProxies},
      {"IMAGE_MAX_MEGAPIXELS", &imageMaxMegapixels},
      {"IMAGE_MAX_SECONDS", &imageMaxSeconds},
      {"ARTICLE_CONTENTS_FROM", &articleContentsFrom},
      {"IMAGE_WORKERS", &imageWorkers},
      {"IMAGE_QUEUE", &imageQueue},
  };
  // The table holds addresses of this object's own members, so it is built anew on each call.
  // assign copies the text, so value need not outlive the call. An empty value is stored too, and
  // settle treats it like an absent one for the site's URL and texts.
  for (const auto& [name, field] : fields) {
    if (name == key) {
      field->assign(value);
      return;
    }
  }
}

void Settings::settle() {
  if (siteURL.empty()) {
    siteURL = "http://" + (siteDomain.empty() ? std::string("localhost") : siteDomain);
    if (!appPort.empty() && appPort != "80") siteURL += ":" + appPort;
  }
  // Links are built as base + "/path": a base written with a trailing "/"
  // would double it.
  while (siteURL.ends_with('/')) siteURL.pop_back();
  // Filling these in last means that a key written with an empty value gets the same default as a
  // key left out.
  if (siteTitle.empty()) siteTitle = dto::kSiteTitle;
  if (siteDescription.empty()) siteDescription = dto::kSiteDescription;
  if (siteKeywords.empty()) siteKeywords = dto::kSiteKeywords;
}

}  // namespace env
