/*
 * Turns stored article and tag records into what the pages and the admin forms show, and submitted
 * forms back into records to store. The public article conversions stop at a publication time that
 * does not parse, while the edit form and the admin's list absorb it and carry on. An article
 * passed by value has its texts moved into the result; records passed by reference are copied. No
 * state is kept between calls.
 */
#include "mapper/mapper.hpp"

#include <utility>

#include "helpers/article_body.hpp"
#include "helpers/datetime.hpp"

namespace mapper {

// The date is parsed before any text is moved, so a bad one returns early with the parser's own
// error.
base::Result<dto::ArticleDTO> ConvertArticleModelToDTO(models::Article m) {
  auto published = helpers::ParseDateTime(m.PublishTime);
  if (!published) return base::fail(std::move(published.error()));

  dto::ArticleDTO out;
  out.ID = m.ID;
  out.URL = std::move(m.URL);
  out.Title = std::move(m.Title);
  out.PublishTime = helpers::FormatDateStr(*published);
  out.Text = std::move(m.Text);
  out.Image = std::move(m.Image.String);
  out.MetaKeywords = std::move(m.MetaKeywords.String);
  out.MetaDescription = std::move(m.MetaDescription.String);
  return out;
}

base::Result<std::vector<dto::ArticlePreviewDTO>> ConvertArticlePreviewModelsToDTO(
    const std::vector<models::ArticlePreview>& m) {
  std::vector<dto::ArticlePreviewDTO> out;
  out.reserve(m.size());
  for (const auto& preview : m) {
    auto published = helpers::ParseDateTime(preview.PublishTime);
    if (!published) return base::fail(std::move(published.error()));
    out.push_back(dto::ArticlePreviewDTO{
        .ID = preview.ID,
        .URL = preview.URL,
        .Title = preview.Title,
        .PublishTime = helpers::FormatDateStr(*published),
        .PreviewText = preview.PreviewText.String,
        .Image = preview.Image.String,
    });
  }
  return out;
}

models::ArticleForm ConvertArticleModelToForm(models::Article a, const std::vector<models::Tag>& tags) {
  // Not checked here: a failed parse matters only for PublishTime below, and the other fields are
  // filled either way.
  auto published = helpers::ParseDateTime(a.PublishTime);

  std::map<std::int64_t, bool> carried;
  for (const auto& tag : tags) carried[tag.ID] = true;

  models::ArticleForm out;
  out.ID = a.ID;
  out.Title = std::move(a.Title);
  out.Image = std::move(a.Image.String);
  out.URL = std::move(a.URL);
  // The owner edits what they wrote: the Markdown source when there is one.
  const bool markdown = helpers::IsMarkdown(a.TextFormat) && a.TextSource.Valid;
  // Text and TextFormat follow the same flag so that they agree: a row marked Markdown whose
  // TextSource is NULL opens with its HTML and is labelled HTML.
  out.Text = markdown ? std::move(a.TextSource.String) : std::move(a.Text);
  out.TextFormat = markdown ? std::string(helpers::kFormatMarkdown) : std::string(helpers::kFormatHTML);
  out.PreviewText = std::move(a.PreviewText.String);
  out.MetaKeywords = std::move(a.MetaKeywords.String);
  out.MetaDescription = std::move(a.MetaDescription.String);
  out.IsActive = a.IsActive;
  // A stored time that does not parse (the zero date of an older database)
  // leaves the date to the owner, whom the form then asks for one.
  out.PublishTime = published ? helpers::FormatDateForm(*published) : std::string();
  out.Tags = std::move(carried);
  return out;
}

std::vector<dto::ArticleListingDTO> ConvertArticleListingModelsToDTO(const std::vector<models::ArticleListing>& m) {
  std::vector<dto::ArticleListingDTO> out;
  out.reserve(m.size());
  for (const auto& entry : m) {
    dto::ArticleListingDTO listed{
        .ID = entry.ID,
        .URL = entry.URL,
        .Title = entry.Title,
        .PublishTime = entry.PublishTime,
        .IsActive = entry.IsActive,
        .Problem = entry.Problem,
    };
    auto published = helpers::ParseDateTime(entry.PublishTime);
    if (published) {
      listed.PublishTime = helpers::FormatDateStr(*published);
    } else if (listed.Problem.empty()) {
      // Only an empty Problem is filled, so a note the repository already made about the row is
      // not overwritten.
      listed.Problem = "дата публикации «" + entry.PublishTime + "» не читается как дата";
    }
    out.push_back(std::move(listed));
  }
  return out;
}

namespace {
// The flag follows the text: "" gives Valid false, "abc" gives {"abc", true}.
models::NullableString optionalText(const std::string& text) { return {text, !text.empty()}; }
}  // namespace

// TextFormat and TextSource are not taken from the form: they stay at the model's defaults, "html"
// and NULL.
models::Article ConvertArticleFormToModel(const models::ArticleForm& form, std::string_view timeOfDay) {
  models::Article out;
  out.ID = form.ID;
  out.URL = form.URL;
  out.Title = form.Title;
  // "2022-05-01" with "10:30:00" gives "2022-05-01 10:30:00", the shape the column is read back
  // in. Neither part is checked here.
  out.PublishTime = form.PublishTime + " " + std::string(timeOfDay);
  out.Text = form.Text;
  out.PreviewText = optionalText(form.PreviewText);
  out.IsActive = form.IsActive;
  out.Image = optionalText(form.Image);
  out.MetaKeywords = optionalText(form.MetaKeywords);
  out.MetaDescription = optionalText(form.MetaDescription);
  return out;
}

// An ID stored with false counts as unmarked: {3: true, 5: false} gives {3}.
std::set<std::int64_t> ConvertArticleFormTags(const models::ArticleForm& form) {
  std::set<std::int64_t> ids;
  for (const auto& [id, carried] : form.Tags) {
    if (carried) ids.insert(id);
  }
  return ids;
}

std::vector<dto::TagDTO> ConvertTagModelsToDTO(const std::vector<models::Tag>& m) {
  std::vector<dto::TagDTO> out;
  out.reserve(m.size());
  // Designators must follow declaration order, and the two tag types declare URL and Tag in
  // opposite orders; naming the members keeps the two strings from being swapped.
  for (const auto& tag : m) out.push_back(dto::TagDTO{.ID = tag.ID, .URL = tag.URL, .Tag = tag.Tag});
  return out;
}

models::Tag ConvertTagFormToModel(const models::TagForm& form) {
  return models::Tag{.ID = form.ID, .Tag = form.Tag, .URL = form.URL};
}

}  // namespace mapper
