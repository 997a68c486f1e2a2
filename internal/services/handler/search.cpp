#include "services/handler/search.hpp"

#include <string>

#include <boost/describe/class.hpp>

#include "base/blocking_wait.hpp"
#include "helpers/reading.hpp"
#include "helpers/search_query.hpp"
#include "http/form_body.hpp"
#include "mapper/head.hpp"
#include "mapper/mapper.hpp"
#include "services/handler/page.hpp"

namespace handler {
namespace {

constexpr std::string_view kEmptySearchKey = "search";
constexpr std::string_view kDescription = "поиск по статьям";

struct SearchParams {
  std::string q;
};
BOOST_DESCRIBE_STRUCT(SearchParams, (), (q))

// The query of the request target as the reader typed it. A query string
// that does not decode (a stray "%") counts as no query at all.
std::string typedQuery(std::string_view target) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return "";
  SearchParams params;
  if (!http::form::decode("application/x-www-form-urlencoded", target.substr(mark + 1), params)) return "";
  return helpers::NormalizeSearchQuery(params.q);
}

std::string queryEscape(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '.' ||
                       c == '_' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out += {'%', hex[c >> 4], hex[c & 15]};
    }
  }
  return out;
}

// "Найдена 1 статья", "Найдены 3 статьи", "Найдено 25 статей".
std::string resultText(std::int64_t count) {
  if (count == 0) return "Ничего не найдено";
  std::string out(helpers::RussianPlural(count, "Найдена", "Найдены", "Найдено"));
  out.append(" ").append(std::to_string(count)).append(" ");
  out.append(helpers::RussianPlural(count, "статья", "статьи", "статей"));
  return out;
}

html::ViewData pageData(const env::Settings& env, const std::string& query) {
  const std::string path = query.empty() ? "/search" : "/search?q=" + queryEscape(query);
  html::ViewData data;
  data.set("head", html::Value::record(
                       mapper::NewPageHead(env, query.empty() ? "Поиск" : "Поиск: " + query, path, kDescription)));
  data.set("headTitle", html::Value(env.SiteTitle));
  data.set("headDescription", html::Value(kDescription));
  data.set("pageTitle", html::Value("Поиск"));
  data.set("searchQuery", html::Value(query));
  data.set("searched", html::Value(!query.empty()));
  return data;
}

// The search form with no query yet: the same for everyone, so kept.
struct EmptySearchPage {
  static constexpr std::string_view kTemplate = "search";
  const env::Settings& env;

  std::string_view Key() const { return kEmptySearchKey; }
  base::Result<html::ViewData> Load() const { return pageData(env, ""); }
};

// The results of one query: never kept, since queries are as many as readers
// care to type. A query of punctuation alone holds no word to look for:
// nothing is found, and the database is not asked.
struct SearchResultsPage {
  static constexpr std::string_view kTemplate = "search";
  static constexpr std::string_view kLayout = handler::kLayout;
  const app::Site& site;
  const http::RequestContext& ctx;
  const std::string& query;

  base::Result<html::ViewData> Load() const {
    html::ViewData data = pageData(site.Settings, query);
    std::int64_t count = 0;
    std::vector<dto::ArticlePreviewDTO> found;
    const std::string booleanQuery = helpers::BooleanModeQuery(helpers::SearchWords(query));
    if (!booleanQuery.empty()) {
      // In the search lane: a flood of searches holds at most DB_SEARCH_SHARE
      // connections and leaves the rest to articles and lists.
      base::announceBlockingWait();  // for a free connection of the pool too
      auto result =
          site.Articles.SearchPreview(ctx.context().withLane(base::Lane::search), booleanQuery, kSearchResults);
      if (!result) return base::fail(result.error());
      count = result->Total;
      auto converted = mapper::ConvertArticlePreviewModelsToDTO(result->Articles);
      if (!converted) return base::fail(converted.error());
      found = std::move(*converted);
    }
    data.set("resultCount", html::Value(count));
    data.set("resultText", html::Value(resultText(count)));
    data.set("moreResults", html::Value(count > static_cast<std::int64_t>(found.size())));
    data.set("articles", html::Value::list(std::move(found)));
    return data;
  }
};

}  // namespace

http::Handler SearchHandler(const app::Site& site) {
  return [&site](http::RequestContext& ctx) -> base::Status {
    const std::string query = typedQuery(ctx.target());
    if (query.empty()) return ServePage(ctx, site, EmptySearchPage{site.Settings});
    return SendPage(ctx, site, SearchResultsPage{site, ctx, query});
  };
}

}  // namespace handler
