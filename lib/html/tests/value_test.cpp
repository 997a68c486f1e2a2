/*
 * These tests pin down what callers may rely on when they read a Value: fields of a record share
 * its text storage, a field keeps that storage alive, and a failed lookup differs from a lookup
 * that finds nothing. Lookups report success by their bool result and hand the value over through
 * an out parameter. The records come from sampleArticle(), so the expected texts and numbers
 * follow that fixture.
 */
#include "html/value.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace html::testing {
namespace {

// Views without an owner are the engine's: a user of the library cannot make
// or take one and leave it dangling.
template <class V>
concept UserCanBorrow = requires(const V& v) {
  v.borrowed();
};
template <class V>
concept UserCanAskForOwner = requires(const V& v) {
  v.ownsStorage();
};
template <class V>
concept UserCanMakeView = requires(std::string_view text) {
  V::textView(text, nullptr);
};
// Because V is a template parameter, an inaccessible or absent member makes the
// requires-expression false instead of stopping the build.
static_assert(!UserCanBorrow<Value> && !UserCanAskForOwner<Value> && !UserCanMakeView<Value>);

TEST(Value, RecordFieldsAreViewsIntoOneSharedCopy) {
  const Value record = Value::record(sampleArticle());
  Value first, second;
  ASSERT_TRUE(record.field("Title", first));
  ASSERT_TRUE(record.field("Title", second));
  EXPECT_EQ(first.asText(), "Seven <b>");
  // Comparing data() checks the address of the text, which equal contents alone would not prove.
  EXPECT_EQ(first.asText().data(), second.asText().data());  // not copied per read

  ViewData data{{"a", record}};
  ViewData copy = data;
  Value viaCopy;
  ASSERT_TRUE(copy.find("a")->field("Title", viaCopy));
  EXPECT_EQ(viaCopy.asText().data(), first.asText().data());
}

TEST(Value, ViewKeepsItsRecordAlive) {
  Value title;
  {
    const Value record = Value::record(sampleArticle());
    Value related;
    ASSERT_TRUE(record.field("Related", related));
    ASSERT_TRUE(related.at(1).field("Title", title));
  }
  // Both record and related are destroyed by now, so title must hold the storage itself.
  EXPECT_EQ(title.asText(), "Two");
}

TEST(Value, KindsOfMembers) {
  const Value record = Value::record(sampleArticle());
  Value v;
  ASSERT_TRUE(record.field("ID", v));
  EXPECT_EQ(v.asInt(), 7);
  ASSERT_TRUE(record.field("Published", v));
  EXPECT_TRUE(v.asBool());
  ASSERT_TRUE(record.field("Tags", v));
  Value tag;
  EXPECT_TRUE(v.find(Value(3), tag) && tag.asBool());
  EXPECT_FALSE(v.find(Value(4), tag));
  // Key lookup respects the kind: the text "3" does not match the integer key 3.
  EXPECT_FALSE(v.find(Value("3"), tag));
  ASSERT_TRUE(record.field("PublishTime", v));
  EXPECT_EQ(v.toString(), "2024-01-31 10:05:00");
  ASSERT_TRUE(record.field("Pinned", v));
  Value pinned;
  EXPECT_TRUE(v.field("Title", pinned) && pinned.asText() == "Four");
  ASSERT_TRUE(record.field("Unpinned", v));
  EXPECT_TRUE(v.isNothing()) << "an empty optional is nothing";
  // Unlike the empty optional above, which is found and yields nothing, an unknown name makes
  // field() return false.
  EXPECT_FALSE(record.field("Missing", v));
}

TEST(Value, TruthAndPrint) {
  struct Case {
    Value value;
    bool truth;
    std::string printed;
  };
  const Case cases[] = {
      {Value(), false, ""},
      {Value(false), false, "false"},
      {Value(0), false, "0"},
      {Value(0.0), false, "0"},
      {Value(""), false, ""},
      {Value(std::vector<Value>{}), false, "[]"},
      {Value(-12), true, "-12"},
      {Value(2.5), true, "2.5"},
      {Value(1e21), true, "1e+21"},
      {Value("x"), true, "x"},
      {Value(std::vector<Value>{1, "a"}), true, "[1 a]"},
      {Value::map(std::map<std::string, Value>{{"k", 1}}), true, "map[k:1]"},
      {Value::record(Preview{1, "/u", "T", "p"}), true, "{1 /u T p}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.truth(), c.truth) << c.printed;
    EXPECT_EQ(c.value.toString(), c.printed);
  }
}

}  // namespace
}  // namespace html::testing
