/*
 * Supplies the sample records, view data and functions that the html tests render with, plus a
 * helper that takes a template from text to output in one call. The view data wraps the sample
 * article, and the helper registers the sample functions. Everything is returned by value, so
 * tests share no mutable state, but their expected strings depend on these exact values.
 */
#pragma once
// Records and data shared by the html tests.

#include <boost/describe/class.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "html/template_set.hpp"

namespace html::testing {

// Small enough to print whole in a script, which is how the field order becomes visible.
struct Preview {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PreviewText;
};
// Lists the members Boost.Describe exposes by name. The script record test expects them in this
// order.
BOOST_DESCRIBE_STRUCT(Preview, (), (ID, URL, Title, PreviewText))

struct Article {
  std::int64_t ID = 0;
  std::string Title;
  bool Published = false;
  double Rating = 0;
  std::map<std::int64_t, bool> Tags;
  std::vector<Preview> Related;
  Preview Main;
  DateTime PublishTime;
  std::optional<Preview> Pinned;
  std::optional<Preview> Unpinned;
};
BOOST_DESCRIBE_STRUCT(Article, (), (ID, Title, Published, Rating, Tags, Related, Main, PublishTime, Pinned, Unpinned))

inline Article sampleArticle() {
  Article a;
  a.ID = 7;
  a.Title = "Seven <b>";
  a.Published = true;
  a.Rating = 4.5;
  a.Tags = {{3, true}, {5, false}};
  a.Related = {{1, "/a/1", "One", "first"}, {2, "/a/2", "Two", "second"}};
  a.Main = {9, "/a/9", "Nine", "main"};
  a.PublishTime = {2024, 1, 31, 10, 5, 0};
  a.Pinned = Preview{4, "/a/4", "Four", "pinned"};
  return a;
}

// Has a falsy value of several kinds (0, "", false, nothing, an empty list) for the condition
// tests.
inline ViewData sampleData() {
  return ViewData{
      {"title", "Hello"},
      {"n", 3},
      {"zero", 0},
      {"pi", 3.5},
      {"empty", ""},
      {"yes", true},
      {"no", false},
      {"nothing", Value()},
      {"list", Value(std::vector<Value>{1, 2, 3})},
      {"emptyList", Value(std::vector<Value>{})},
      {"map", Value::map(std::map<std::string, Value>{{"b", 2}, {"a", 1}})},
      {"article", Value::record(sampleArticle())},
      {"articles", Value::list(sampleArticle().Related)},
      {"html", TrustedHtml{"<b>bold</b>"}},
      {"when", DateTime{2024, 1, 31, 10, 5, 0}},
  };
}

inline FunctionMap sampleFunctions() {
  FunctionMap f;
  f["twice"] = [](std::span<const Value> args) -> base::Result<Value> {
    if (args.size() != 1 || args[0].kind() != Value::Kind::integer) return base::fail("want one integer");
    return Value(args[0].asInt() * 2);
  };
  f["noescape"] = [](std::span<const Value> args) -> base::Result<Value> {
    if (args.size() != 1 || !args[0].isText()) return base::fail("want one text");
    return Value(TrustedHtml{std::string(args[0].asText())});
  };
  // Reached when a template asks for the page but none is being inserted; tests match this message
  // exactly.
  f["embed"] = [](std::span<const Value>) -> base::Result<Value> { return base::fail("layout called unexpectedly."); };
  return f;
}

// Parses `text` as template "t" into a fresh set and finalizes it.
inline base::Result<std::string> renderOne(std::string_view text, const ViewData& data) {
  // The order is fixed: parse, then finalize, then render. Output is returned only if all three
  // succeed.
  TemplateSet set("{{", "}}", sampleFunctions());
  if (auto s = set.parse("t", text); !s) return std::unexpected(s.error());
  if (auto s = set.finalize(); !s) return std::unexpected(s.error());
  std::string out;
  if (auto s = set.render(out, "t", data); !s) return std::unexpected(s.error());
  return out;
}

}  // namespace html::testing
