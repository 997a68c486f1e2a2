/*
 * Binds each settings key to a Settings member in one constant table and turns text into typed
 * values and back. The type of a row's member pointer picks the overload: Apply visits it with
 * Store, which parses the text and assigns only on success, and Written visits it with Write,
 * which formats the member again. Find looks a key up exactly, while LikelyMeant searches the same
 * table by edit distance for a near miss. Apply writes only to the Settings it is given.
 */
#include "services/env/declarations.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include "base/unicode.hpp"
#include "http/server.hpp"

namespace env {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using S = Settings;

// Bounds that are not the default range.
constexpr std::uint64_t kMaxPort = 65535;
constexpr std::uint64_t kMaxLoopThreads = 256;
constexpr std::uint64_t kMaxMediaCacheMB = std::uint64_t{1} << 20;  // 1 TiB
constexpr std::uint64_t kMaxMegapixels = 1000;                      // a gigapixel
constexpr std::uint64_t kMaxImageSeconds = 3600;
constexpr std::uint64_t kMaxImageCount = 4096;

// The type of the member pointer decides how a value is read, so DecimalSeconds has to wrap the
// milliseconds members whose keys are written in seconds: DB_CONNECT_TIMEOUT=5 stores 5000 ms, but
// a bare pointer would store 5 ms. A row that stops after the member gets the range 0 to
// kLargestNumber and no example. Order matters too: LikelyMeant settles ties by it.
const Declaration kDeclarations[] = {
    {"APP_PORT", &S::AppPort, 0, kMaxPort, "8080"},
    {"DB_HOST", &S::DBHost, 0, kLargestNumber, "127.0.0.1"},
    {"DB_PORT", &S::DBPort, 0, kMaxPort, "13306"},
    {"DB_NAME", &S::DBName, 0, kLargestNumber, "velbrook"},
    {"DB_USER", &S::DBUser, 0, kLargestNumber, "velbrook"},
    {"DB_PASSWORD", &S::DBPassword, 0, kLargestNumber, "change-me"},
    {"DB_CONNECT_TIMEOUT", DecimalSeconds{&S::DBConnectTimeout}},
    {"DB_READ_TIMEOUT", DecimalSeconds{&S::DBReadTimeout}},
    {"DB_WRITE_TIMEOUT", DecimalSeconds{&S::DBWriteTimeout}},
    {"DB_MAX_OPEN", &S::DBMaxOpen},
    {"DB_WAIT_TIMEOUT", DecimalSeconds{&S::DBWaitTimeout}},
    {"DB_MAX_WAITING", &S::DBMaxWaiting},
    {"DB_ADMIN_RESERVE", &S::DBAdminReserve},
    {"DB_SEARCH_SHARE", &S::DBSearchShare},
    {"DB_TLS", &S::DBTls},
    {"DB_TLS_CA", &S::DBTlsCa},
    {"DB_RETURN_AFTER", DecimalSeconds{&S::DBReturnAfter}},
    {"SMTP_HOST", &S::SMTPHost},
    {"SMTP_PORT", &S::SMTPPort},
    {"SMTP_USER", &S::SMTPUser},
    {"SMTP_PASSWORD", &S::SMTPPassword},
    {"ADMIN_EMAIL", &S::AdminEmail},
    {"SITE_DOMAIN", &S::SiteDomain, 0, kLargestNumber, "localhost"},
    {"MAIL_BURST", &S::MailBurst},
    {"MAIL_INTERVAL", DecimalSeconds{&S::MailInterval}},
    {"MAIL_QUEUE_SIZE", &S::MailQueueSize},
    {"MAIL_STOP_TIMEOUT", DecimalSeconds{&S::MailStopTimeout}},
    {"SITE_URL", &S::SiteURL},
    {"SITE_TITLE", &S::SiteTitle},
    {"SITE_DESCRIPTION", &S::SiteDescription},
    {"SITE_KEYWORDS", &S::SiteKeywords},
    {"STATIC_VERSION", &S::StaticVersion, 0, kLargestNumber, "1"},
    {"GA_ENABLED", &S::GAEnabled},
    {"LOOP_THREADS", &S::LoopThreads, 0, kMaxLoopThreads},
    {"ADMIN_USER", &S::AdminUser, 0, kLargestNumber, "admin"},
    {"ADMIN_PASSWORD", &S::AdminPassword, 0, kLargestNumber, "change-me"},
    {"CACHE_CHECK_MS", &S::CacheCheckMS},
    {"PAGE_CACHE_ENTRIES", &S::PageCacheEntries},
    {"PAGE_CACHE_MB", &S::PageCacheMB},
    {"HTTP_IDLE_TIMEOUT", &S::HTTPIdleTimeout},
    {"HTTP_HEADER_TIMEOUT", &S::HTTPHeaderTimeout},
    {"HTTP_BODY_TIMEOUT", &S::HTTPBodyTimeout},
    {"HTTP_BODY_MIN_RATE", &S::HTTPBodyMinRate},
    {"HTTP_BODY_MAX_TIME", &S::HTTPBodyMaxTime},
    {"HTTP_MAX_CONNECTIONS", &S::HTTPMaxConnections},
    {"HTTP_ADDRESS_SHARE", &S::HTTPAddressShare},
    {"TRUSTED_PROXIES", &S::TrustedProxies},
    {"HTTP_STOP_TIMEOUT", &S::HTTPStopTimeout},
    {"ADMIN_LOGIN_FREE_FAILURES", &S::AdminLoginFreeFailures},
    {"ADMIN_LOGIN_DELAY_STEP_MS", &S::AdminLoginDelayStepMS},
    {"ADMIN_LOGIN_MAX_DELAY_MS", &S::AdminLoginMaxDelayMS},
    {"ADMIN_LOGIN_LOCKOUT_FAILURES", &S::AdminLoginLockoutFailures},
    {"ADMIN_LOGIN_WINDOW_SECONDS", &S::AdminLoginWindowSeconds},
    {"ADMIN_LOGIN_LOCKOUT_SECONDS", &S::AdminLoginLockoutSeconds},
    {"MEDIA_CACHE_MB", &S::MediaCacheMB, 0, kMaxMediaCacheMB},
    {"IMAGE_MAX_MEGAPIXELS", &S::ImageMaxMegapixels, 1, kMaxMegapixels},
    {"IMAGE_MAX_SECONDS", &S::ImageMaxSeconds, 1, kMaxImageSeconds},
    {"ARTICLE_CONTENTS_FROM", &S::ArticleContentsFrom},
    {"IMAGE_WORKERS", &S::ImageWorkers, 1, kMaxImageCount},
    {"IMAGE_QUEUE", &S::ImageQueue, 1, kMaxImageCount},
};

// Text members accept whatever they are given, so their values, passwords among them, do not end
// up in this message.
base::Error refused(const Declaration& d, std::string_view value, std::string_view expected) {
  return base::Error{std::string(d.key) + "=" + std::string(value) + ": expected " + std::string(expected)};
}

// "a whole number", with the range unless it is the default one.
std::string wholeNumber(const Declaration& d, std::string_view of) {
  // For IMAGE_MAX_SECONDS the result is "a whole number of seconds from 1 to 3600".
  std::string text = "a whole number";
  text.append(of);
  if (d.min != 0 || d.max != kLargestNumber) {
    text.append(" from ").append(std::to_string(d.min)).append(" to ").append(std::to_string(d.max));
  }
  return text;
}

std::optional<std::uint64_t> digits(std::string_view text, std::uint64_t max) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports success for a leading run of digits, so "30s" is caught only by comparing
  // end with the end of the text. It takes no sign or white space, and a number too large for 64
  // bits sets ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> number(const Declaration& d, std::string_view value) {
  // digits checks only the upper bound, so the lower one follows here: IMAGE_QUEUE=0 parses as 0
  // and then falls below its min of 1.
  const std::optional<std::uint64_t> n = digits(base::trimSpace(value), d.max);
  if (!n || *n < d.min) return std::nullopt;
  return n;
}

// "30" or "0.25" in milliseconds.
std::optional<milliseconds> decimalSeconds(std::string_view value) {
  const std::string_view text = base::trimSpace(value);
  const std::size_t dot = text.find('.');
  // Without a dot, substr(0, npos) is the whole text. Digits are needed on both sides of a dot, so
  // ".5" and "5." are refused. The cap on the whole part keeps the multiplication by 1000 far
  // inside 64 bits.
  const std::optional<std::uint64_t> whole = digits(text.substr(0, dot), kLargestNumber);
  if (!whole) return std::nullopt;
  if (dot == std::string_view::npos) return milliseconds(*whole * 1000);
  const std::string_view fraction = text.substr(dot + 1);
  // A fourth digit is refused, not rounded away.
  const std::optional<std::uint64_t> part = fraction.size() <= 3 ? digits(fraction, 999) : std::nullopt;
  if (!part) return std::nullopt;
  std::uint64_t thousandths = *part;
  // Scales by the places the fraction lacks: "25" has two digits, so one turn makes it 250.
  // Counting digits and not the value keeps "0.05" at 50.
  for (std::size_t n = fraction.size(); n < 3; ++n) thousandths *= 10;
  return milliseconds(*whole * 1000 + thousandths);
}

std::optional<std::vector<std::string>> addresses(std::string_view text) {
  constexpr std::string_view kSeparators = ", \t";
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(kSeparators, at)) != std::string_view::npos) {
    // find_first_of gives npos for the last entry; min turns that into the end of the text.
    const std::size_t end = std::min(text.find_first_of(kSeparators, at), text.size());
    std::string address(text.substr(at, end - at));
    // One bad entry refuses the whole list, so a member never receives half of it.
    if (!http::isTrustedProxyEntry(address)) return std::nullopt;
    out.push_back(std::move(address));
    at = end;
  }
  return out;
}

// Stores into one kind of member; a visitor of Member.
struct Store {
  // Holds references and a view only: a Store lives for the one std::visit call in Apply and must
  // not outlast its arguments.
  const Declaration& d;
  std::string_view value;
  Settings& s;

  base::Status operator()(std::string S::*m) const {
    s.*m = std::string(value);
    return {};
  }
  base::Status operator()(bool S::*m) const {
    // Flags are not trimmed as numbers are: " true" and "TRUE" are both refused.
    if (value != "true" && value != "false") return base::fail(refused(d, value, "true or false"));
    s.*m = value == "true";
    return {};
  }
  base::Status operator()(std::size_t S::*m) const {
    const auto n = number(d, value);
    if (!n) return base::fail(refused(d, value, wholeNumber(d, "")));
    s.*m = static_cast<std::size_t>(*n);
    return {};
  }
  // An explicit 0 is stored as a present value, distinct from a key that was never given.
  base::Status operator()(std::optional<std::size_t> S::*m) const {
    const auto n = number(d, value);
    if (!n) return base::fail(refused(d, value, wholeNumber(d, "")));
    s.*m = static_cast<std::size_t>(*n);
    return {};
  }
  base::Status operator()(seconds S::*m) const {
    const auto n = number(d, value);
    if (!n) return base::fail(refused(d, value, wholeNumber(d, " of seconds")));
    s.*m = seconds(static_cast<seconds::rep>(*n));
    return {};
  }
  base::Status operator()(milliseconds S::*m) const {
    const auto n = number(d, value);
    if (!n) return base::fail(refused(d, value, wholeNumber(d, " of milliseconds")));
    s.*m = milliseconds(static_cast<milliseconds::rep>(*n));
    return {};
  }
  // The row's min and max are not consulted for this kind; decimalSeconds sets the limits itself.
  base::Status operator()(DecimalSeconds m) const {
    const auto ms = decimalSeconds(value);
    if (!ms) return base::fail(refused(d, value, "a number of seconds such as 30 or 0.5"));
    // The dot binds tighter than .*, so this reads as s.*(m.member).
    s.*m.member = *ms;
    return {};
  }
  base::Status operator()(std::vector<std::string> S::*m) const {
    auto list = addresses(value);
    if (!list) return base::fail(refused(d, value, "IP addresses or ranges separated by commas"));
    s.*m = std::move(*list);
    return {};
  }
};

// Writes one kind of member as a file would; a visitor of Member.
struct Write {
  const Settings& s;

  std::string operator()(std::string S::*m) const { return s.*m; }
  std::string operator()(bool S::*m) const { return s.*m ? "true" : "false"; }
  std::string operator()(std::size_t S::*m) const { return std::to_string(s.*m); }
  std::string operator()(std::optional<std::size_t> S::*m) const {
    return (s.*m).has_value() ? std::to_string(*(s.*m)) : "";
  }
  std::string operator()(seconds S::*m) const { return std::to_string((s.*m).count()); }
  std::string operator()(milliseconds S::*m) const { return std::to_string((s.*m).count()); }
  std::string operator()(DecimalSeconds m) const {
    const auto ms = (s.*m.member).count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 == 0) return text;
    // Adding 1000 keeps the leading zeros that to_string would drop: 50 ms gives "1050", then
    // "050", and "05" once the trailing zero goes, so the text is "0.05". The early return for
    // whole seconds guarantees a digit other than zero, which ends the loop below.
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    return text + "." + fraction;
  }
  std::string operator()(std::vector<std::string> S::*m) const {
    std::string text;
    for (const std::string& item : s.*m) text.append(text.empty() ? "" : ", ").append(item);
    return text;
  }
};

std::string upper(std::string_view text) {
  std::string out(text);
  // toupper is undefined for negative values other than EOF, and a plain char may be negative;
  // hence the cast.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Edits (a letter added, dropped, changed, or two neighbours swapped) that
// turn `a` into `b`.
std::size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b; the extra
  // row and column stand for the empty prefix.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two neighbours swapped cost one edit on top of the prefixes before them: "PROT" to "PORT"
      // is 1, where the three edits above would need 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::span<const Declaration> Declarations() { return kDeclarations; }

const Declaration* Find(std::string_view key) {
  for (const Declaration& d : kDeclarations) {
    // The pointer leads into the static table, so it stays valid for the whole run.
    if (d.key == key) return &d;
  }
  return nullptr;
}

// Numbers and flags refuse an empty value, so a caller has to skip empty ones if they are to mean
// the default.
base::Status Apply(const Declaration& declaration, std::string_view value, Settings& settings) {
  return std::visit(Store{declaration, value, settings}, declaration.member);
}

std::string Written(const Declaration& declaration, const Settings& settings) {
  return std::visit(Write{settings}, declaration.member);
}

std::string_view LikelyMeant(std::string_view unknown) {
  // More than two edits is another word, not a slip.
  constexpr std::size_t kMostEdits = 2;
  // The table's keys are upper case, so folding makes a key typed in the wrong case a match at
  // distance 0, although Find misses it.
  const std::string typed = upper(unknown);
  std::string_view best;
  // Starts one above the limit, so a key at three edits or more can never become the best.
  std::size_t bestEdits = kMostEdits + 1;
  for (const Declaration& d : kDeclarations) {
    // Lengths further apart than that take more edits anyway.
    if (typed.size() > d.key.size() + kMostEdits || d.key.size() > typed.size() + kMostEdits) continue;
    const std::size_t edits = editDistance(typed, d.key);
    // Strictly less keeps the earlier row on a tie: "DB_POST" is one edit from both DB_HOST and
    // DB_PORT, and DB_HOST is returned.
    if (edits < bestEdits) {
      best = d.key;
      bestEdits = edits;
    }
  }
  return best;
}

}  // namespace env
