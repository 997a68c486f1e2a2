/*
 * Checks the conversions between stored rows, the values shown on pages and the fields of the edit
 * form, using values built in memory and no database. The article and preview conversions for
 * pages fail on a date they can't parse, whereas the form and the listing carry on, so that a
 * broken row can still be seen and mended. The form tests follow an article into the form and back
 * again, where the time of day has to be handed in separately. Many tests start from one full
 * sample article and alter the field in question, so a changed sample value moves expectations in
 * several of them.
 */
#include "mapper/mapper.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Gives every nullable column a value, so a field that a conversion forgets shows up as a
// mismatch. TextFormat and TextSource keep their defaults, which the form test below expects to
// open as html.
models::Article fullArticle() {
  models::Article a;
  a.ID = 7;
  a.URL = "first-post";
  a.Title = "Первая запись";
  a.PublishTime = "2022-05-01 10:30:00";
  a.Text = "<p>Текст</p>";
  a.PreviewText = {"Коротко", true};
  a.IsActive = true;
  a.Image = {"/img/a.png", true};
  a.MetaKeywords = {"блог, запись", true};
  a.MetaDescription = {"Описание", true};
  return a;
}

// The same article with its four nullable columns reset; the required ones stay, so the date still
// parses.
models::Article articleWithNulls() {
  models::Article a = fullArticle();
  a.PreviewText = {};
  a.Image = {};
  a.MetaKeywords = {};
  a.MetaDescription = {};
  return a;
}

// URL and title are derived from the id, which lets a test tell from the text alone which row
// ended up where: id 3 gives post-3.
models::ArticlePreview preview(std::int64_t id, std::string publishTime) {
  return models::ArticlePreview{
      .ID = id,
      .URL = "post-" + std::to_string(id),
      .Title = "Запись " + std::to_string(id),
      .PublishTime = std::move(publishTime),
      .PreviewText = {"тизер", true},
      .Image = {},
  };
}

// The stored time of day is dropped and the month is written in the Russian genitive, with no
// leading zero on the day: 2022-05-01 10:30:00 becomes 1 мая 2022.
TEST(ConvertArticleModelToDTO, CopiesFieldsAndFormatsTheDate) {
  auto dto = mapper::ConvertArticleModelToDTO(fullArticle());
  ASSERT_TRUE(dto.has_value()) << dto.error().message;
  EXPECT_EQ(dto->ID, 7);
  EXPECT_EQ(dto->URL, "first-post");
  EXPECT_EQ(dto->Title, "Первая запись");
  EXPECT_EQ(dto->PublishTime, "1 мая 2022");
  EXPECT_EQ(dto->Text, "<p>Текст</p>");
  EXPECT_EQ(dto->Image, "/img/a.png");
  EXPECT_EQ(dto->MetaKeywords, "блог, запись");
  EXPECT_EQ(dto->MetaDescription, "Описание");
}

TEST(ConvertArticleModelToDTO, NullColumnsBecomeEmptyText) {
  auto a = articleWithNulls();
  a.Image.String = "left behind";  // only the text counts, never the flag
  a.Image.Valid = false;
  // The result shows text although Valid is false: the conversion copies String without looking at
  // the flag. A NULL turns into empty text just because its String is empty.
  auto dto = mapper::ConvertArticleModelToDTO(a);
  ASSERT_TRUE(dto.has_value());
  EXPECT_EQ(dto->Image, "left behind");
  EXPECT_EQ(dto->MetaKeywords, "");
  EXPECT_EQ(dto->MetaDescription, "");

  a.Image = {};
  dto = mapper::ConvertArticleModelToDTO(a);
  ASSERT_TRUE(dto.has_value());
  EXPECT_EQ(dto->Image, "");
}

// The zero date has the right shape but no valid month or day. The error must quote the stored
// value, so that the row can be found from the message.
TEST(ConvertArticleModelToDTO, BadDateGivesTheParseError) {
  auto a = fullArticle();
  a.PublishTime = "0000-00-00 00:00:00";
  auto dto = mapper::ConvertArticleModelToDTO(a);
  ASSERT_FALSE(dto.has_value());
  EXPECT_NE(dto.error().message.find("\"0000-00-00 00:00:00\""), std::string::npos);
}

TEST(ConvertArticlePreviewModelsToDTO, KeepsLengthAndOrder) {
  // The ids run 3, 1 and the dates run backwards too, so a conversion that sorted by either would
  // fail here.
  std::vector<models::ArticlePreview> in{preview(3, "2022-03-07 08:00:00"), preview(1, "2021-12-31 23:59:59")};
  auto out = mapper::ConvertArticlePreviewModelsToDTO(in);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0].ID, 3);
  EXPECT_EQ((*out)[0].URL, "post-3");
  EXPECT_EQ((*out)[0].Title, "Запись 3");
  EXPECT_EQ((*out)[0].PublishTime, "7 марта 2022");
  EXPECT_EQ((*out)[0].PreviewText, "тизер");
  EXPECT_EQ((*out)[0].Image, "");
  EXPECT_EQ((*out)[1].ID, 1);
  EXPECT_EQ((*out)[1].PublishTime, "31 декабря 2021");
}

TEST(ConvertArticlePreviewModelsToDTO, EmptyListIsEmpty) {
  auto out = mapper::ConvertArticlePreviewModelsToDTO({});
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->empty());
}

// 2023 is not a leap year, so February 29 is well formed but out of range. The bad row stands
// third of four: the two good ones before it are not returned as a partial list, and the error is
// that row's own.
TEST(ConvertArticlePreviewModelsToDTO, OneBadDateFailsTheWholeList) {
  std::vector<models::ArticlePreview> in{preview(1, "2022-05-01 10:30:00"), preview(2, "2022-05-02 10:30:00"),
                                         preview(3, "2023-02-29 12:00:00"), preview(4, "2022-05-04 10:30:00")};
  auto out = mapper::ConvertArticlePreviewModelsToDTO(in);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message, "parsing time \"2023-02-29 12:00:00\": day out of range");
}

// The form takes the date as year-month-day and loses the time of day, which is why the way back
// needs it as an argument. Title and URL of a tag don't reach the form; its id becomes a key set
// to true.
TEST(ConvertArticleModelToForm, CopiesFieldsWithTheFormDate) {
  auto form = mapper::ConvertArticleModelToForm(fullArticle(), {{3, "c++", "cpp"}});
  EXPECT_EQ(form.ID, 7);
  EXPECT_EQ(form.Title, "Первая запись");
  EXPECT_EQ(form.Image, "/img/a.png");
  EXPECT_EQ(form.URL, "first-post");
  EXPECT_EQ(form.Text, "<p>Текст</p>");
  EXPECT_EQ(form.PreviewText, "Коротко");
  EXPECT_EQ(form.MetaKeywords, "блог, запись");
  EXPECT_EQ(form.MetaDescription, "Описание");
  EXPECT_TRUE(form.IsActive);
  EXPECT_EQ(form.PublishTime, "2022-05-01");
  EXPECT_EQ(form.Tags, (std::map<std::int64_t, bool>{{3, true}}));
}

TEST(ConvertArticleModelToForm, OwnerEditsWhatTheyWrote) {
  auto html = mapper::ConvertArticleModelToForm(fullArticle(), {});
  EXPECT_EQ(html.Text, "<p>Текст</p>");
  EXPECT_EQ(html.TextFormat, "html");

  // Text holds the HTML in both formats, and TextSource what the owner typed. The form must offer
  // the source for markdown, or saving would replace the owner's text with the HTML made from it.
  auto written = fullArticle();
  written.TextFormat = "markdown";
  written.TextSource = {"Текст — *так*", true};
  auto markdown = mapper::ConvertArticleModelToForm(written, {});
  EXPECT_EQ(markdown.Text, "Текст — *так*");
  EXPECT_EQ(markdown.TextFormat, "markdown");

  // A Markdown row that lost its source opens as the HTML it shows.
  written.TextSource = {};
  // The format falls back together with the text. Opening HTML under the name markdown would have
  // it read as Markdown at the next save.
  auto orphan = mapper::ConvertArticleModelToForm(written, {});
  EXPECT_EQ(orphan.Text, "<p>Текст</p>");
  EXPECT_EQ(orphan.TextFormat, "html");
}

TEST(ConvertArticleModelToForm, NullColumnsBecomeEmptyText) {
  auto a = articleWithNulls();
  a.IsActive = false;
  auto form = mapper::ConvertArticleModelToForm(a, {});
  EXPECT_EQ(form.Image, "");
  EXPECT_EQ(form.PreviewText, "");
  EXPECT_EQ(form.MetaKeywords, "");
  EXPECT_EQ(form.MetaDescription, "");
  EXPECT_FALSE(form.IsActive);
}

TEST(ConvertArticleModelToForm, TagMapHasOneEntryPerCarriedTag) {
  struct Case {
    std::vector<models::Tag> tags;
    std::map<std::int64_t, bool> expected;
  };
  // Tags 3, 5, 3 give two entries, since the map is keyed by id. The ids -1 and 0 get entries as
  // well: the conversion judges no id.
  const Case cases[] = {
      {{}, {}},
      {{{3, "a", "a"}, {5, "b", "b"}, {3, "a", "a"}}, {{3, true}, {5, true}}},
      {{{-1, "x", "x"}, {0, "y", "y"}}, {{-1, true}, {0, true}}},
  };
  for (const auto& c : cases) {
    auto form = mapper::ConvertArticleModelToForm(fullArticle(), c.tags);
    EXPECT_EQ(form.Tags, c.expected);
  }
}

TEST(ConvertArticleModelToForm, ADateThatDoesNotParseOpensTheFormWithoutOne) {
  // The owner mends such a row in the form: everything else is carried.
  for (const char* stored : {"2022-05-01", "0000-00-00 00:00:00", ""}) {
    auto a = fullArticle();
    a.PublishTime = stored;
    auto form = mapper::ConvertArticleModelToForm(a, {{3, "a", "a"}});
    EXPECT_EQ(form.PublishTime, "") << stored;
    EXPECT_EQ(form.Title, "Первая запись") << stored;
    EXPECT_EQ(form.Tags, (std::map<std::int64_t, bool>{{3, true}})) << stored;
  }
}

// The tag and its URL are both plain strings, so swapping them would compile; the differing values
// here catch it.
TEST(ConvertTagModelsToDTO, MatchesFieldsByName) {
  auto out = mapper::ConvertTagModelsToDTO({{1, "Новости", "news"}, {2, "C++", "cpp"}});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].ID, 1);
  EXPECT_EQ(out[0].Tag, "Новости");
  EXPECT_EQ(out[0].URL, "news");
  EXPECT_EQ(out[1].ID, 2);
  EXPECT_EQ(out[1].Tag, "C++");
  EXPECT_EQ(out[1].URL, "cpp");
  EXPECT_TRUE(mapper::ConvertTagModelsToDTO({}).empty());
}

TEST(ConvertTagFormToModel, PassesTheIdOn) {
  auto tag = mapper::ConvertTagFormToModel({.ID = 42, .Tag = "Новости", .URL = "news"});
  EXPECT_EQ(tag.ID, 42);
  EXPECT_EQ(tag.Tag, "Новости");
  EXPECT_EQ(tag.URL, "news");
}

TEST(ConvertArticleFormToModel, RoundTripsThroughTheFormKeepingTheTimeOfDay) {
  auto form = mapper::ConvertArticleModelToForm(fullArticle(), {{1, "go", "Go"}, {4, "c", "C"}});
  // The form carries just 2022-05-01, so the stored time comes from the second argument. Passing
  // the row's old time keeps an edit from moving the article within its day.
  const models::Article back = mapper::ConvertArticleFormToModel(form, "10:30:00");
  EXPECT_EQ(back.ID, 7);
  EXPECT_EQ(back.URL, "first-post");
  EXPECT_EQ(back.PublishTime, "2022-05-01 10:30:00");
  EXPECT_EQ(back.PreviewText, (models::NullableString{"Коротко", true}));
  EXPECT_EQ(back.MetaDescription, (models::NullableString{"Описание", true}));
  EXPECT_TRUE(back.IsActive);
  EXPECT_EQ(mapper::ConvertArticleFormTags(form), (std::set<std::int64_t>{1, 4}));

  form.Image.clear();
  form.MetaKeywords.clear();
  // A tag can be present in the map and yet be false. The set of tags to store takes the true
  // ones, so {1: true, 4: false} gives {1}.
  form.Tags[4] = false;
  const models::Article cleared = mapper::ConvertArticleFormToModel(form, "23:59:59");
  EXPECT_FALSE(cleared.Image.Valid) << "an empty optional text is stored as NULL";
  EXPECT_FALSE(cleared.MetaKeywords.Valid);
  EXPECT_EQ(cleared.PublishTime, "2022-05-01 23:59:59");
  EXPECT_EQ(mapper::ConvertArticleFormTags(form), (std::set<std::int64_t>{1}));
}

// A draft is listed like a published article, with its flag carried along; the listing filters
// nothing out.
TEST(ConvertArticleListingModelsToDTO, LongDatesAndTheDraftFlag) {
  auto listing = mapper::ConvertArticleListingModelsToDTO(
      {{1, "a", "Первая", "2022-05-01 10:30:00", true}, {2, "b", "Черновик", "2023-12-31 00:00:00", false}});
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].PublishTime, "1 мая 2022");
  EXPECT_TRUE(listing[0].IsActive);
  EXPECT_EQ(listing[0].Problem, "");
  EXPECT_EQ(listing[1].Title, "Черновик");
  EXPECT_FALSE(listing[1].IsActive);
}

TEST(ConvertArticleListingModelsToDTO, ABrokenRowIsListedWithWhatIsWrong) {
  // Between two sound rows: neither the bad date nor the repository's finding
  // takes the others away.
  auto listing = mapper::ConvertArticleListingModelsToDTO({
      {1, "a", "Первая", "2022-05-01 10:30:00", true},
      {2, "b", "Без даты", "0000-00-00 00:00:00", true},
      {3, "c", "Флаг", "2022-05-03 10:30:00", false, "is_active = «2»"},
      {4, "d", "Обе", "someday", false, "is_active = «2»"},
      {5, "e", "Последняя", "2022-05-05 10:30:00", false},
  });
  // The length is asserted first because the lines below index up to 4. Five rows in and five out
  // also shows that broken rows aren't skipped.
  ASSERT_EQ(listing.size(), 5u);
  EXPECT_EQ(listing[0].Problem, "");
  EXPECT_EQ(listing[1].ID, 2);
  EXPECT_EQ(listing[1].URL, "b");
  // The conversion writes this finding itself, as the row came in with an empty Problem. The next
  // row is the other case: its date is sound, and the finding it arrived with passes through.
  EXPECT_EQ(listing[1].Problem, "дата публикации «0000-00-00 00:00:00» не читается как дата");
  EXPECT_EQ(listing[1].PublishTime, "0000-00-00 00:00:00") << "shown as stored";
  EXPECT_EQ(listing[2].Problem, "is_active = «2»");
  EXPECT_EQ(listing[2].PublishTime, "3 мая 2022");
  // This row has two faults, a bad flag found earlier and the date «someday». The date check must
  // not overwrite a Problem that is already filled.
  EXPECT_EQ(listing[3].Problem, "is_active = «2»") << "the first finding is kept";
  EXPECT_EQ(listing[4].PublishTime, "5 мая 2022");
  EXPECT_EQ(listing[4].Problem, "");
}

}  // namespace
