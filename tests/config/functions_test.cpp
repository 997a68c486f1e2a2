#include "services/config/functions.hpp"

#include <gtest/gtest.h>

#include "fake_env.hpp"

namespace {

base::Result<html::Value> call(const html::FunctionMap& f, const char* name, std::vector<html::Value> args = {}) {
  return f.at(name)(args);
}

TEST(Gridsep, MarksEveryThirdPlaceButNeverAfterTheLast) {
  struct {
    std::int64_t i, l;
    bool want;
  } cases[] = {{2, 3, false}, {2, 6, true}, {5, 6, false}, {5, 7, true}, {0, 1, false}, {1, 7, false}, {8, 10, true}};
  for (const auto& c : cases) EXPECT_EQ(config::gridsep(c.i, c.l), c.want) << c.i << "," << c.l;
}

TEST(TemplateFunctions, VersionAndGaAreReadAtEachCall) {
  FakeEnv env;
  const auto f = config::TemplateFunctions(env);
  EXPECT_EQ(call(f, "version")->asText(), "1");
  EXPECT_FALSE(call(f, "ga")->asBool());
  env.staticVersion = "2";
  env.ga = true;
  EXPECT_EQ(call(f, "version")->asText(), "2");
  EXPECT_TRUE(call(f, "ga")->asBool());
}

TEST(TemplateFunctions, NoescapeEmbedNowAndBadArguments) {
  FakeEnv env;
  const auto f = config::TemplateFunctions(env);
  auto trusted = call(f, "noescape", {html::Value("<br>")});
  ASSERT_TRUE(trusted);
  EXPECT_EQ(trusted->kind(), html::Value::Kind::trusted);
  EXPECT_EQ(trusted->asText(), "<br>");

  EXPECT_EQ(call(f, "embed").error().message, "layout called unexpectedly.");

  auto now = call(f, "now");
  ASSERT_TRUE(now);
  EXPECT_GE(now->asDateTime().year, 2024);

  EXPECT_FALSE(call(f, "gridsep", {html::Value(1)}));
  EXPECT_FALSE(call(f, "gridsep", {html::Value("a"), html::Value(3)}));
  EXPECT_FALSE(call(f, "noescape"));
  EXPECT_FALSE(call(f, "version", {html::Value(1)}));
}

}  // namespace
