/*
 * Feeds settings text to env::Parse, or to env::Load by way of a temporary file, and compares the
 * resulting Settings, warnings or error message. Numbers, flags and lists are mostly compared
 * through env::Written, which turns a member back into the text a file would hold, so one table
 * can cover members of different types. The declaration tests walk env::Declarations() and hold it
 * against the Settings members, the example file and the README, the last two read from under
 * VELBROOK_SOURCE_DIR.
 */
#include "services/env/env.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "http/login_throttle.hpp"
#include "services/env/declarations.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Getter = std::function<std::string(const env::Settings&)>;

// The process id keeps test processes that run side by side apart, and the counter does the same
// for calls within one process. The caller removes the file.
fs::path writeFile(const std::string& content) {
  static int counter = 0;
  fs::path path =
      fs::temp_directory_path() / ("velbrook-env-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Binary mode keeps "\r\n" and the other bytes as given. The unnamed stream is closed at the end
  // of this statement, so the content is on disk before the path is handed out.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// A failed load is recorded here as a test failure with its message and comes back as nullopt, so
// a caller still has to check the result before using it. Tests that expect an error call
// env::Load or env::Parse themselves.
std::optional<env::Settings> load(const std::string& content) {
  const fs::path path = writeFile(content);
  auto loaded = env::Load(path.string());
  // Removed before the result is looked at, so a failing load leaves no file behind.
  fs::remove(path);
  EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().message);
  if (!loaded) return std::nullopt;
  return std::move(loaded->settings);
}

// The value of `key` as a file writes it.
std::string written(const env::Settings& s, std::string_view key) { return env::Written(*env::Find(key), s); }

// A file that cannot be opened comes back as an empty string. The example-file test refuses that
// at once, and the README test fails when it does not find its heading.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string host(const env::Settings& e) { return e.DBHost; }
std::string password(const env::Settings& e) { return e.DBPassword; }

// One file and one value read from it: get turns a member of the loaded settings into text, which
// must equal want. The name becomes part of the test's name, so it may hold only letters, digits
// and underscores and must not repeat within the suite.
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

// White space is dropped at the ends of a line but not around "=": "DB_HOST = localhost" leaves a
// key that ends in a space and matches nothing, while "DB_HOST=  localhost" keeps both spaces in
// the value. The proxies row shows that a list may be separated by commas, spaces or both, that an
// empty entry is dropped, and that Written joins the entries with ", " whatever stood between
// them.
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
        Case{"hash_inside_value", "SMTP_USER=a#b\n", [](auto& e) { return e.SMTPUser; }, "a#b"},
        Case{"last_line_wins", "ADMIN_USER=a\nADMIN_USER=b\n", [](auto& e) { return e.AdminUser; }, "b"},
        Case{"export_prefix_ignored", "export DB_HOST=x\n", host, ""},
        Case{"lower_case_key_ignored", "db_host=x\n", host, ""}, Case{"quotes_kept", "DB_HOST=\"x\"\n", host, "\"x\""},
        Case{"no_final_newline", "DB_HOST=x", host, "x"},
        Case{"no_equals_skipped", "DB_HOST\nDB_NAME=1\n", [](auto& e) { return e.DBName; }, "1"},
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
        // Only the last value of a key is read: a slip overwritten later is no slip.
        Case{"last_number_wins", "DB_MAX_OPEN=many\nDB_MAX_OPEN=9\n", [](auto& e) { return written(e, "DB_MAX_OPEN"); },
             "9"},
        Case{"empty_number_is_the_default", "MAIL_BURST=3\nMAIL_BURST=\n",
             [](auto& e) { return written(e, "MAIL_BURST"); }, "20"},
        Case{"empty_title_is_the_default", "SITE_TITLE=\n", [](auto& e) { return e.SiteTitle; }, "Мерцалинка"},
        Case{"http_limit", "HTTP_HEADER_TIMEOUT=12\n", [](auto& e) { return written(e, "HTTP_HEADER_TIMEOUT"); }, "12"},
        Case{"proxies", "TRUSTED_PROXIES= 10.0.0.1,192.0.2.7  ::1,, 10.1.0.0/16 fd00::/8\n",
             [](auto& e) { return written(e, "TRUSTED_PROXIES"); }, "10.0.0.1, 192.0.2.7, ::1, 10.1.0.0/16, fd00::/8"}),
    [](const auto& info) { return std::string(info.param.name); });

// Values each kind of key takes, as read back; a number's white space at
// either end is dropped.
TEST(EnvValues, TakenValuesAreReadBack) {
  // Each line is loaded as a whole file. Several rows hold the largest value taken, such as
  // LOOP_THREADS=256 and MEDIA_CACHE_MB=1048576, whose successors are refused in the next test.
  // Seconds take up to three decimals: 2.125 is read back exactly, 2.1255 is refused.
  const struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"DB_MAX_OPEN=0", "0"},
      {"DB_MAX_OPEN= 20 ", "20"},
      {"DB_READ_TIMEOUT=0", "0"},
      {"DB_READ_TIMEOUT=0.5", "0.5"},
      {"DB_READ_TIMEOUT=1.25", "1.25"},
      {"DB_READ_TIMEOUT=2.125", "2.125"},
      {"DB_READ_TIMEOUT= 20 ", "20"},
      {"GA_ENABLED=true", "true"},
      {"GA_ENABLED=false", "false"},
      {"LOOP_THREADS=256", "256"},
      {"LOOP_THREADS= 4", "4"},
      {"MEDIA_CACHE_MB=0", "0"},
      {"MEDIA_CACHE_MB=1048576", "1048576"},
      {"IMAGE_QUEUE=4096", "4096"},
      {"HTTP_IDLE_TIMEOUT=0", "0"},
      {"HTTP_MAX_CONNECTIONS=0", "0"},
      {"ADMIN_LOGIN_DELAY_STEP_MS=100", "100"},
      {"CACHE_CHECK_MS=1000000000", "1000000000"},
  };
  for (const auto& c : cases) {
    auto e = load(c.line);
    ASSERT_TRUE(e) << c.line;
    const std::string_view line = c.line;
    // The key is the part of the line before "=". written() uses the result of env::Find without a
    // null check, so every key in the table has to be a declared one.
    EXPECT_EQ(written(*e, line.substr(0, line.find('='))), c.want) << c.line;
  }
}

// A value its key does not take stops the start: the one error names the
// key, the value and what the key takes.
TEST(EnvValues, RefusedValuesNameTheKeyAndWhatItTakes) {
  // The message starts with the setting as it was written, so a list is quoted whole even when
  // only one entry is bad. A message that names no range does not mean there is no ceiling:
  // PAGE_CACHE_MB=1000000001 is refused with the same words as a text that is no number. Keys in
  // whole seconds, such as HTTP_IDLE_TIMEOUT, refuse 1.5, although DB_READ_TIMEOUT takes 1.25.
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"DB_MAX_OPEN=many", "DB_MAX_OPEN=many: expected a whole number"},
      {"APP_PORT=http", "APP_PORT=http: expected a whole number from 0 to 65535"},
      {"DB_PORT=65536", "DB_PORT=65536: expected a whole number from 0 to 65535"},
      {"DB_MAX_OPEN=-1", "DB_MAX_OPEN=-1: expected a whole number"},
      {"DB_MAX_OPEN=+1", "DB_MAX_OPEN=+1: expected a whole number"},
      {"DB_MAX_OPEN=0.5", "DB_MAX_OPEN=0.5: expected a whole number"},
      {"DB_MAX_OPEN=1e3", "DB_MAX_OPEN=1e3: expected a whole number"},
      {"PAGE_CACHE_MB=1000000001", "PAGE_CACHE_MB=1000000001: expected a whole number"},
      {"PAGE_CACHE_ENTRIES=99999999999999999999", "PAGE_CACHE_ENTRIES=99999999999999999999: expected a whole number"},
      {"DB_READ_TIMEOUT=soon", "DB_READ_TIMEOUT=soon: expected a number of seconds such as 30 or 0.5"},
      {"DB_WAIT_TIMEOUT=5 s", "DB_WAIT_TIMEOUT=5 s: expected a number of seconds such as 30 or 0.5"},
      {"MAIL_INTERVAL=2.1255", "MAIL_INTERVAL=2.1255: expected a number of seconds such as 30 or 0.5"},
      {"MAIL_INTERVAL=1.", "MAIL_INTERVAL=1.: expected a number of seconds such as 30 or 0.5"},
      {"MAIL_INTERVAL=.5", "MAIL_INTERVAL=.5: expected a number of seconds such as 30 or 0.5"},
      {"MAIL_INTERVAL=10s", "MAIL_INTERVAL=10s: expected a number of seconds such as 30 or 0.5"},
      {"GA_ENABLED=True", "GA_ENABLED=True: expected true or false"},
      {"GA_ENABLED=1", "GA_ENABLED=1: expected true or false"},
      {"GA_ENABLED=yes", "GA_ENABLED=yes: expected true or false"},
      {"LOOP_THREADS=257", "LOOP_THREADS=257: expected a whole number from 0 to 256"},
      {"LOOP_THREADS=4x", "LOOP_THREADS=4x: expected a whole number from 0 to 256"},
      {"MEDIA_CACHE_MB=8MB", "MEDIA_CACHE_MB=8MB: expected a whole number from 0 to 1048576"},
      {"MEDIA_CACHE_MB=1048577", "MEDIA_CACHE_MB=1048577: expected a whole number from 0 to 1048576"},
      {"HTTP_IDLE_TIMEOUT=ten", "HTTP_IDLE_TIMEOUT=ten: expected a whole number of seconds"},
      {"HTTP_IDLE_TIMEOUT=1.5", "HTTP_IDLE_TIMEOUT=1.5: expected a whole number of seconds"},
      {"HTTP_IDLE_TIMEOUT=99999999999", "HTTP_IDLE_TIMEOUT=99999999999: expected a whole number of seconds"},
      {"HTTP_MAX_CONNECTIONS=all", "HTTP_MAX_CONNECTIONS=all: expected a whole number"},
      {"CACHE_CHECK_MS=0.5", "CACHE_CHECK_MS=0.5: expected a whole number of milliseconds"},
      {"ADMIN_LOGIN_LOCKOUT_SECONDS=x", "ADMIN_LOGIN_LOCKOUT_SECONDS=x: expected a whole number of seconds"},
      {"IMAGE_MAX_MEGAPIXELS=0", "IMAGE_MAX_MEGAPIXELS=0: expected a whole number from 1 to 1000"},
      {"IMAGE_MAX_MEGAPIXELS=12.5", "IMAGE_MAX_MEGAPIXELS=12.5: expected a whole number from 1 to 1000"},
      {"IMAGE_MAX_SECONDS=3601", "IMAGE_MAX_SECONDS=3601: expected a whole number of seconds from 1 to 3600"},
      {"IMAGE_WORKERS=0", "IMAGE_WORKERS=0: expected a whole number from 1 to 4096"},
      {"IMAGE_QUEUE=x", "IMAGE_QUEUE=x: expected a whole number from 1 to 4096"},
      {"TRUSTED_PROXIES=10.0.0.1, proxy.example",
       "TRUSTED_PROXIES=10.0.0.1, proxy.example: expected IP addresses or ranges separated by commas"},
      {"TRUSTED_PROXIES=10.0.0.300", "TRUSTED_PROXIES=10.0.0.300: expected IP addresses or ranges separated by commas"},
      {"TRUSTED_PROXIES=10.2.0.0/33",
       "TRUSTED_PROXIES=10.2.0.0/33: expected IP addresses or ranges separated by commas"},
  };
  for (const auto& c : cases) {
    // Parse is used because Load would put the path of the temporary file in front of the message.
    auto parsed = env::Parse(c.line);
    ASSERT_FALSE(parsed) << c.line;
    EXPECT_EQ(parsed.error().message, c.error);
  }
}

// Every declared key reaches its own member and no other one.
TEST(EnvDeclarations, EachKeyReachesItsOwnMember) {
  // SITE_URL is set so that it is not derived from APP_PORT and SITE_DOMAIN.
  const std::string base = "SITE_URL=http://s\n";
  // The baseline is parsed from the same line that every later text starts with, so two results
  // can differ only through the key that was added.
  auto defaults = env::Parse(base);
  ASSERT_TRUE(defaults);
  std::set<std::string_view> keys;
  for (const env::Declaration& d : env::Declarations()) {
    EXPECT_TRUE(keys.insert(d.key).second) << d.key << " declared twice";
    const std::string before = env::Written(d, defaults->settings);
    // A value that no default has: 7 of whatever unit, a text of its own.
    std::string value = std::holds_alternative<std::string env::Settings::*>(d.member) ? "v-" + std::string(d.key)
                        : std::holds_alternative<bool env::Settings::*>(d.member)      ? "true"
                        : std::holds_alternative<std::vector<std::string> env::Settings::*>(d.member) ? "192.0.2.7"
                                                                                                      : "7";
    // For SITE_URL this text holds the key twice. The last line wins, so that key is checked like
    // the others.
    auto set = env::Parse(base + std::string(d.key) + "=" + value + "\n");
    ASSERT_TRUE(set) << set.error().message;
    // If the baseline already had this value, the comparison below would pass even for a key that
    // sets nothing.
    EXPECT_NE(before, value) << d.key;
    for (const env::Declaration& other : env::Declarations()) {
      const std::string got = env::Written(other, set->settings);
      // The addresses tell which declaration is under test, which relies on Declarations() giving
      // the same objects on each call. If two declarations shared a member, setting one key would
      // change the written text of both, and the other one would fail here.
      EXPECT_EQ(got, &other == &d ? value : env::Written(other, defaults->settings)) << d.key << " -> " << other.key;
    }
  }
}

// config/.env.example shows every declared key once, with its default (or
// the example value of a key that has none), and nothing else; it reads
// without a warning.
TEST(EnvDeclarations, ExampleFileShowsEveryKeyWithItsDefault) {
  const std::string text = readFile(fs::path(VELBROOK_SOURCE_DIR) / "config/.env.example");
  ASSERT_FALSE(text.empty());
  const env::Settings defaults;
  // A list of values per key keeps repeats visible; a plain map of strings would let a second line
  // replace the first unnoticed.
  std::map<std::string, std::vector<std::string>> shown;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // A comment needs its "#" in the first column here. Any other line that is not empty must
    // contain "=".
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << line;
    shown[line.substr(0, eq)].push_back(line.substr(eq + 1));
  }
  for (const env::Declaration& d : env::Declarations()) {
    // The map's default comparator does not take a string_view, so the key is copied into a string
    // for the look-up.
    const auto found = shown.find(std::string(d.key));
    ASSERT_NE(found, shown.end()) << d.key << " is not in config/.env.example";
    ASSERT_EQ(found->second.size(), 1u) << d.key << " shown more than once";
    // The comparison is of text, not of values, so the example file has to write a default in the
    // same form as Written does, such as a list joined with ", ".
    const std::string want = d.example.empty() ? env::Written(d, defaults) : std::string(d.example);
    EXPECT_EQ(found->second.front(), want) << d.key;
    // Keys that were found are taken out, so whatever is left after the loop stands in the file
    // without a declaration.
    shown.erase(found);
  }
  for (const auto& [key, values] : shown) ADD_FAILURE() << key << " in config/.env.example is not declared";
  // An example value has only been compared as text so far. Parsing the whole file shows that its
  // key also takes it.
  auto parsed = env::Parse(text);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_TRUE(parsed->warnings.empty());
}

// The README's Settings section names only declared keys.
TEST(EnvDeclarations, ReadmeNamesOnlyDeclaredKeys) {
  const std::string readme = readFile(fs::path(VELBROOK_SOURCE_DIR) / "README.md");
  const std::size_t from = readme.find("\n## Settings\n");
  ASSERT_NE(from, std::string::npos);
  // The search for the next heading starts one character further on, or it would find the Settings
  // heading again. If no heading follows, find returns npos, and the length is still larger than
  // what remains, so substr runs to the end of the text.
  const std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);
  // Matches an upper-case name in backticks that has at least one underscore, alone or with a
  // value: `DB_HOST` and `DB_PORT=3306` match, `README` does not. The first group is the key
  // without the value.
  const std::regex key("`([A-Z][A-Z0-9]*(_[A-Z0-9]+)+)(=[^`]*)?`");
  int named = 0;
  for (std::sregex_iterator it(section.begin(), section.end(), key), end; it != end; ++it, ++named) {
    const std::string name = (*it)[1];
    EXPECT_NE(env::Find(name), nullptr) << name << " in the README is not declared";
  }
  // Without a lower bound the test would pass on nothing if the section were written in a way the
  // pattern no longer matches.
  EXPECT_GT(named, 10);
}

// An unknown key is ignored with one warning, which names the key it is
// likely a slip of.
TEST(EnvFile, UnknownKeysAreWarnedAboutOnce) {
  // Swapped letters, a wrong case and an extra letter all lead to a suggestion, while COLOUR is
  // close to no declared key and gets none. COLOUR stands in its file twice but is reported once,
  // and B before A shows that warnings keep the order of the file instead of being sorted.
  const struct {
    const char* file;
    std::vector<std::string> warnings;
  } cases[] = {
      {"SITE_TITLE=x\nDB_HOST=h\n", {}},
      {"SITE_TITEL=x\n", {"SITE_TITEL: unknown setting (SITE_TITLE?)"}},
      {"db_host=x\n", {"db_host: unknown setting (DB_HOST?)"}},
      {"DB_HOSTS=x\n", {"DB_HOSTS: unknown setting (DB_HOST?)"}},
      {"MAIL_BURTS=3\n", {"MAIL_BURTS: unknown setting (MAIL_BURST?)"}},
      {"COLOUR=red\nCOLOUR=blue\n", {"COLOUR: unknown setting"}},
      {"B=1\nA=2\n", {"B: unknown setting", "A: unknown setting"}},
  };
  for (const auto& c : cases) {
    auto parsed = env::Parse(c.file);
    ASSERT_TRUE(parsed) << c.file;
    EXPECT_EQ(parsed->warnings, c.warnings) << c.file;
  }
  auto parsed = env::Parse("SITE_TITEL=x\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->settings.SiteTitle, "Мерцалинка") << "an unknown key sets nothing";
}

// The defaults of keys whose consumers keep defaults of their own.
TEST(EnvFile, LoginThrottleDefaultsAreTheThrottlesOwn) {
  // Both objects are left at their defaults, so changing a default on one side alone fails here.
  const env::Settings s;
  const http::LoginThrottleSettings t;
  EXPECT_EQ(s.AdminLoginFreeFailures, t.freeFailures);
  EXPECT_EQ(s.AdminLoginDelayStepMS, t.delayStep);
  EXPECT_EQ(s.AdminLoginMaxDelayMS, t.maxDelay);
  EXPECT_EQ(s.AdminLoginLockoutFailures, t.lockoutFailures);
  EXPECT_EQ(s.AdminLoginWindowSeconds, t.window);
  EXPECT_EQ(s.AdminLoginLockoutSeconds, t.lockout);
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
  // These repeat the built-in texts in full, so a change of the defaults has to be made here as
  // well.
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
      {"", "http://localhost", "Мерцалинка", kDescription, kKeywords},
  };
  for (const SiteCase& c : cases) {
    auto e = load(c.file);
    ASSERT_TRUE(e) << c.file;
    EXPECT_EQ(e->SiteURL, c.url) << c.file;
    EXPECT_EQ(e->SiteTitle, c.title) << c.file;
    EXPECT_EQ(e->SiteDescription, c.description) << c.file;
    EXPECT_EQ(e->SiteKeywords, c.keywords) << c.file;
  }
}

TEST(EnvFile, LineLengthLimit) {
  // The limit covers the key and the "=" but not the line break: 8 + 65527 = 65535 bytes is the
  // longest line taken.
  const std::string value(65535 - 8, 'x');  // "DB_HOST=" is 8 bytes
  auto ok = load("DB_HOST=" + value + "\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->DBHost.size(), value.size());

  // One byte more makes 65536. env::Load is called directly because load() would report the
  // expected error as a failure.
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
      "DB_NAME=n\r\nDB_HOST=h\r\n# c\nDB_USER=1=2\nDB_HOST=last";
  ASSERT_EQ(text.substr(0, 4),
            "\xEF\xBB\xBF"
            "D");
  auto parsed = env::Parse(text);
  ASSERT_TRUE(parsed.has_value());
  auto loaded = load(text);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(parsed->settings.DBName, "n");  // the key right after the mark is read
  EXPECT_EQ(loaded->DBName, "n");
  // The last line has no line break at its end and still replaces the earlier DB_HOST.
  EXPECT_EQ(parsed->settings.DBHost, "last");
  EXPECT_EQ(parsed->settings.DBUser, "1=2");
  EXPECT_EQ(loaded->DBHost, parsed->settings.DBHost);
  EXPECT_EQ(loaded->DBUser, parsed->settings.DBUser);

  // This line has no "=" and would otherwise be skipped, yet its length is still checked. Parse
  // knows no path, so the message stands alone.
  auto tooLong = env::Parse(std::string(65536, 'x'));
  ASSERT_FALSE(tooLong.has_value());
  EXPECT_EQ(tooLong.error().message, "line longer than 65535 bytes");

  const fs::path path = writeFile("IMAGE_QUEUE=0\n");
  auto refused = env::Load(path.string());
  fs::remove(path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "read " + path.string() + ": IMAGE_QUEUE=0: expected a whole number from 1 to 4096");
}

// The file fails to open before any text is read, so the message starts with "open" instead of
// "read" and ends with the system's own words for the error.
TEST(EnvFile, MissingFileIsAnOpenError) {
  auto e = env::Load("/nonexistent/velbrook/.env");
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message, "open /nonexistent/velbrook/.env: No such file or directory");
}

}  // namespace
