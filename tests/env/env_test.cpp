#include "services/env/env.hpp"
#include "services/env/values.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using Getter = std::function<std::string(const interfaces::IEnv&)>;

fs::path writeFile(const std::string& content) {
  static int counter = 0;
  fs::path path =
      fs::temp_directory_path() / ("velbrook-env-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::unique_ptr<interfaces::IEnv> load(const std::string& content) {
  const fs::path path = writeFile(content);
  auto env = env::Load(path.string());
  fs::remove(path);
  EXPECT_TRUE(env.has_value()) << (env ? "" : env.error().message);
  return env ? std::move(*env) : nullptr;
}

std::string host(const interfaces::IEnv& e) { return e.GetDBHost(); }
std::string password(const interfaces::IEnv& e) { return e.GetDBPassword(); }

struct Case {
  const char* name;
  std::string file;
  Getter get;
  std::string want;
};

// Test names show the case's name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EnvFile : public testing::TestWithParam<Case> {};

TEST_P(EnvFile, ReadsSetting) {
  const Case& c = GetParam();
  auto e = load(c.file);
  ASSERT_TRUE(e);
  EXPECT_EQ(c.get(*e), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EnvFile,
    testing::Values(
        Case{"plain", "DB_HOST=localhost\n", host, "localhost"},
        // The value is everything after the first "=": base64 passwords keep their padding.
        Case{"second_equals_kept", "DB_PASSWORD=ab=cd\n", password, "ab=cd"},
        Case{"base64_padding", "DB_PASSWORD=c2VjcmV0==\n", password, "c2VjcmV0=="},
        Case{"spaces_around_equals_ignored", "DB_HOST = localhost\n", host, ""},
        Case{"leading_value_spaces_kept", "DB_HOST=  localhost\n", host, "  localhost"},
        Case{"trailing_spaces_trimmed", "DB_HOST=localhost \t\r\n", host, "localhost"},
        Case{"unicode_space_trimmed",
             "\xC2\xA0"
             "DB_HOST=x\xE3\x80\x80\n",
             host, "x"},
        Case{"comment_after_spaces", "   # DB_HOST=x\n", host, ""},
        Case{"hash_inside_value", "SMTP_USER=a#b\n", [](auto& e) { return e.GetSMTPUser(); }, "a#b"},
        Case{"last_line_wins", "ADMIN_USER=a\nADMIN_USER=b\n", [](auto& e) { return e.GetAdminUser(); }, "b"},
        Case{"export_prefix_ignored", "export DB_HOST=x\n", host, ""},
        Case{"lower_case_key_ignored", "db_host=x\n", host, ""}, Case{"quotes_kept", "DB_HOST=\"x\"\n", host, "\"x\""},
        Case{"no_final_newline", "DB_HOST=x", host, "x"},
        Case{"no_equals_skipped", "DB_HOST\nDB_PORT=1\n", [](auto& e) { return e.GetDBPort(); }, "1"},
        Case{"empty_value", "DB_HOST=x\nDB_HOST=\n", host, ""},
        // A byte-order mark at the very start is skipped instead of spoiling the first key.
        Case{"bom_skipped",
             "\xEF\xBB\xBF"
             "DB_HOST=x\n",
             host, "x"},
        Case{"bom_later_is_part_of_key",
             "DB_PORT=1\n\xEF\xBB\xBF"
             "DB_HOST=x\n",
             host, ""},
        Case{"crlf_lines", "DB_HOST=x\r\nDB_PORT=2\r\n", host, "x"},
        Case{"http_limit", "HTTP_HEADER_TIMEOUT=12\n", [](auto& e) { return e.GetHTTPHeaderTimeout(); }, "12"},
        Case{"http_cap", "HTTP_MAX_CONNECTIONS=9\n", [](auto& e) { return e.GetHTTPMaxConnections(); }, "9"},
        Case{"http_body_ceiling", "HTTP_BODY_MAX_TIME=7\n", [](auto& e) { return e.GetHTTPBodyMaxTime(); }, "7"},
        Case{"http_share", "HTTP_ADDRESS_SHARE=5\n", [](auto& e) { return e.GetHTTPAddressShare(); }, "5"},
        Case{"proxies", "TRUSTED_PROXIES=10.0.0.1, ::1\n", [](auto& e) { return e.GetTrustedProxies(); },
             "10.0.0.1, ::1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnvFile, GaEnabledOnlyForExactTrue) {
  struct {
    const char* file;
    bool want;
  } cases[] = {{"GA_ENABLED=true", true},
               {"GA_ENABLED=True", false},
               {"GA_ENABLED=1", false},
               {"GA_ENABLED=yes", false},
               {"GA_ENABLED=", false},
               {"GA_ENABLED=true\nGA_ENABLED=false", false},
               {"GA_ENABLED=false\nGA_ENABLED=true", true}};
  for (const auto& c : cases) {
    auto e = load(c.file);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->IsGAEnabled(), c.want) << c.file;
  }
}

TEST(EnvFile, MediaCacheInMebibytesWithADefault) {
  struct {
    const char* file;
    std::size_t want;
  } cases[] = {{"", 32u << 20},
               {"MEDIA_CACHE_MB=8", 8u << 20},
               {"MEDIA_CACHE_MB=0", 0},
               {"MEDIA_CACHE_MB=", 32u << 20},
               {"MEDIA_CACHE_MB=-1", 32u << 20},
               {"MEDIA_CACHE_MB=8MB", 32u << 20},
               {"MEDIA_CACHE_MB=99999999999", 32u << 20}};
  for (const auto& c : cases) {
    auto e = load(c.file);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetMediaCacheBytes(), c.want) << c.file;
  }
}

TEST(EnvFile, LoopThreadsArePlainNumbersWithinTheBound) {
  struct {
    const char* file;
    std::size_t want;
  } cases[] = {{"LOOP_THREADS=4", 4},     {"LOOP_THREADS=", 0},    {"LOOP_THREADS=0", 0},
               {"LOOP_THREADS=-1", 0},    {"LOOP_THREADS=4x", 0},  {"LOOP_THREADS= 4", 0},
               {"LOOP_THREADS=256", 256}, {"LOOP_THREADS=257", 0}, {"", 0}};
  for (const auto& c : cases) {
    auto e = load(c.file);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->GetLoopThreads(), c.want) << c.file;
  }
}

TEST(EnvFile, EmptyFileGivesEmptySettings) {
  auto e = load("");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetAppPort(), "");
  EXPECT_EQ(e->GetAdminPassword(), "");
  EXPECT_FALSE(e->IsGAEnabled());
}

TEST(EnvFile, EveryKeyReachesItsGetter) {
  auto e = load(
      "APP_PORT=1\nDB_HOST=2\nDB_PORT=3\nDB_NAME=4\nDB_USER=5\nDB_PASSWORD=6\nSMTP_HOST=7\nSMTP_PORT=8\n"
      "SMTP_USER=9\nSMTP_PASSWORD=10\nSTATIC_VERSION=11\nADMIN_EMAIL=12\nADMIN_USER=13\nADMIN_PASSWORD=14\n"
      "SITE_DOMAIN=15\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetAppPort() + e->GetDBHost() + e->GetDBPort() + e->GetDBName() + e->GetDBUser() + e->GetDBPassword() +
                e->GetSMTPHost() + e->GetSMTPPort() + e->GetSMTPUser() + e->GetSMTPPassword() + e->GetStaticVersion() +
                e->GetAdminEmail() + e->GetAdminUser() + e->GetAdminPassword() + e->GetSiteDomain(),
            "123456789101112131415");
}

// Absolute links start from SITE_URL, or from the domain and port the server
// is reached at; the site's name, description and keywords fall back to the
// blog's own.
TEST(EnvFile, SiteSettingsAndTheirDefaults) {
  struct SiteCase {
    const char* file;
    const char* url;
    const char* title;
    const char* description;
    const char* keywords;
  };
  constexpr const char* kDescription = "Заметки о программировании: Go, C++, базы данных, Linux";
  constexpr const char* kKeywords = "Велбрук, программист, PHP, Go, Golang, программирование, статьи, блог";
  const SiteCase cases[] = {
      {"SITE_DOMAIN=blog.test\nAPP_PORT=8080\n", "http://blog.test:8080", "Мерцалинка", kDescription, kKeywords},
      {"SITE_DOMAIN=blog.test\nAPP_PORT=80\n", "http://blog.test", "Мерцалинка", kDescription, kKeywords},
      {"SITE_DOMAIN=blog.test\nSITE_KEYWORDS=\n", "http://blog.test", "Мерцалинка", kDescription, kKeywords},
      {"SITE_URL=https://b.example.org/\nSITE_DOMAIN=x\nAPP_PORT=1\nSITE_TITLE=Блог\nSITE_DESCRIPTION=О разном\n"
       "SITE_KEYWORDS=разное, заметки\n",
       "https://b.example.org", "Блог", "О разном", "разное, заметки"},
      {"SITE_URL=http://127.0.0.1:9000\n", "http://127.0.0.1:9000", "Мерцалинка", kDescription, kKeywords},
  };
  for (const SiteCase& c : cases) {
    auto e = load(c.file);
    ASSERT_TRUE(e) << c.file;
    EXPECT_EQ(e->GetSiteURL(), c.url) << c.file;
    EXPECT_EQ(e->GetSiteTitle(), c.title) << c.file;
    EXPECT_EQ(e->GetSiteDescription(), c.description) << c.file;
    EXPECT_EQ(e->GetSiteKeywords(), c.keywords) << c.file;
  }
}

TEST(EnvFile, LoginThrottleSettingsHaveDefaultsAndReadWholeNumbers) {
  using namespace std::chrono_literals;
  auto defaults = load("");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->GetLoginThrottle(), http::LoginThrottleSettings{});
  auto set = load(
      "ADMIN_LOGIN_FREE_FAILURES=2\nADMIN_LOGIN_DELAY_STEP_MS=100\nADMIN_LOGIN_MAX_DELAY_MS=900\n"
      "ADMIN_LOGIN_LOCKOUT_FAILURES=0\nADMIN_LOGIN_WINDOW_SECONDS=30\nADMIN_LOGIN_LOCKOUT_SECONDS=x\n");
  ASSERT_TRUE(set);
  const http::LoginThrottleSettings& t = set->GetLoginThrottle();
  EXPECT_EQ(t.freeFailures, 2u);
  EXPECT_EQ(t.delayStep, 100ms);
  EXPECT_EQ(t.maxDelay, 900ms);
  EXPECT_EQ(t.lockoutFailures, 0u);
  EXPECT_EQ(t.window, 30s);
  EXPECT_EQ(t.lockout, http::LoginThrottleSettings{}.lockout) << "an unreadable number keeps the default";
}

TEST(EnvFile, LineLengthLimit) {
  const std::string value(65535 - 8, 'x');  // "DB_HOST=" is 8 bytes
  auto ok = load("DB_HOST=" + value + "\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->GetDBHost().size(), value.size());

  const fs::path path = writeFile("DB_HOST=" + value + "y\n");
  auto tooLong = env::Load(path.string());
  fs::remove(path);
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_NE(tooLong.error().message.find("line longer than 65535 bytes"), std::string::npos);
}

// Parse reads text the same way Load reads a file, and Load names the file
// in Parse's error.
TEST(EnvFile, ParseMatchesLoad) {
  // The byte-order mark is a literal of its own: "\xBFDB" would be one escape.
  const std::string text =
      "\xEF\xBB\xBF"
      "DB_NAME=n\r\nDB_HOST=h\r\n# c\nDB_PORT=1=2\nDB_HOST=last";
  ASSERT_EQ(text.substr(0, 4),
            "\xEF\xBB\xBF"
            "D");
  auto parsed = env::Parse(text);
  ASSERT_TRUE(parsed.has_value());
  auto loaded = load(text);
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*parsed)->GetDBName(), "n");  // the key right after the mark is read
  EXPECT_EQ(loaded->GetDBName(), "n");
  EXPECT_EQ((*parsed)->GetDBHost(), "last");
  EXPECT_EQ((*parsed)->GetDBPort(), "1=2");
  EXPECT_EQ(loaded->GetDBHost(), (*parsed)->GetDBHost());
  EXPECT_EQ(loaded->GetDBPort(), (*parsed)->GetDBPort());

  auto tooLong = env::Parse(std::string(65536, 'x'));
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(tooLong.error().message, "line longer than 65535 bytes");
}

TEST(EnvFile, MissingFileIsAnOpenError) {
  auto e = env::Load("/nonexistent/velbrook/.env");
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message, "open /nonexistent/velbrook/.env: No such file or directory");
}

}  // namespace

namespace {

TEST(EnvFile, LimitKeysReachTheirGetters) {
  auto e = load(
      "DB_CONNECT_TIMEOUT=a\nDB_READ_TIMEOUT=b\nDB_WRITE_TIMEOUT=c\nDB_MAX_OPEN=d\nDB_WAIT_TIMEOUT=e\n"
      "MAIL_BURST=f\nMAIL_INTERVAL=g\nMAIL_QUEUE_SIZE=h\nMAIL_STOP_TIMEOUT=i\nDB_MAX_WAITING=j\n"
      "PAGE_CACHE_ENTRIES=k\nPAGE_CACHE_MB=l\n");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetDBConnectTimeout() + e->GetDBReadTimeout() + e->GetDBWriteTimeout() + e->GetDBMaxOpen() +
                e->GetDBWaitTimeout() + e->GetMailBurst() + e->GetMailInterval() + e->GetMailQueueSize() +
                e->GetMailStopTimeout() + e->GetDBMaxWaiting() + e->GetPageCacheEntries() + e->GetPageCacheMB(),
            "abcdefghijkl");
}

TEST(EnvValues, CountsAndSeconds) {
  using std::chrono::milliseconds;
  struct Case {
    const char* value;
    std::optional<std::size_t> count;     // nullopt: refused
    std::optional<milliseconds> seconds;  // nullopt: refused
  };
  const Case cases[] = {
      {"", 7, milliseconds(7000)},  // absent: the fallback
      {"  ", 7, milliseconds(7000)},
      {"0", 0, milliseconds(0)},
      {" 20 ", 20, milliseconds(20000)},
      {"0.5", std::nullopt, milliseconds(500)},
      {"1.25", std::nullopt, milliseconds(1250)},
      {"2.125", std::nullopt, milliseconds(2125)},
      {"2.1255", std::nullopt, std::nullopt},
      {"1.", std::nullopt, std::nullopt},
      {".5", std::nullopt, std::nullopt},
      {"-1", std::nullopt, std::nullopt},
      {"+1", std::nullopt, std::nullopt},
      {"10s", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto count = env::Count("K", c.value, 7);
    EXPECT_EQ(count ? std::optional(*count) : std::nullopt, c.count) << "count " << c.value;
    auto seconds = env::Seconds("K", c.value, milliseconds(7000));
    EXPECT_EQ(seconds ? std::optional(*seconds) : std::nullopt, c.seconds) << "seconds " << c.value;
  }
  EXPECT_EQ(env::Seconds("DB_READ_TIMEOUT", "soon", milliseconds(1)).error().message,
            "DB_READ_TIMEOUT=soon: expected a number of seconds such as 30 or 0.5");
  EXPECT_EQ(env::Count("DB_MAX_OPEN", "many", 1).error().message, "DB_MAX_OPEN=many: expected a whole number");
}

}  // namespace
