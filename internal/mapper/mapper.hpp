#pragma once
// Conversions from database records to the records the pages are built from.
// Pure functions, safe from any thread. The text of a NullableString is read
// without looking at its flag, so NULL becomes the empty text.
//
// A conversion that fails returns the error alone: no record, no partial list.
// The only failure is a publication time that helpers::ParseDateTime rejects;
// it is returned unchanged. The admin's conversions never fail: the owner
// must reach a row to mend it.

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "dto/dto.hpp"
#include "models/article.hpp"
#include "models/forms.hpp"
#include "models/tag.hpp"

namespace mapper {

// The article page's record; PublishTime becomes the long Russian date.
// PreviewText and IsActive are not carried over.
base::Result<dto::ArticleDTO> ConvertArticleModelToDTO(models::Article m);

// Same length and order as `m`; one bad date fails the whole list.
base::Result<std::vector<dto::ArticlePreviewDTO>> ConvertArticlePreviewModelsToDTO(
    const std::vector<models::ArticlePreview>& m);

// The admin edit form: PublishTime becomes year-month-day (empty when it does
// not parse, so that a broken row still opens) and Tags holds true under the
// ID of each of `tags` (an ID listed twice gives one entry; no tags give an
// empty map).
models::ArticleForm ConvertArticleModelToForm(models::Article a, const std::vector<models::Tag>& tags);

// The admin's list, every entry kept: PublishTime becomes the long Russian
// date. An entry with a Problem, or whose date does not parse (a Problem
// then says so), keeps its PublishTime as stored: the list shows it broken.
std::vector<dto::ArticleListingDTO> ConvertArticleListingModelsToDTO(const std::vector<models::ArticleListing>& m);

// The row to store from a form that passed its rules: PublishTime is the
// form's date followed by `timeOfDay` ("HH:MM:SS"), and an optional text
// left empty is absent (stored as NULL). Tags are not part of the row.
models::Article ConvertArticleFormToModel(const models::ArticleForm& form, std::string_view timeOfDay);

// The numbers of the tags the form marks.
std::set<std::int64_t> ConvertArticleFormTags(const models::ArticleForm& form);

std::vector<dto::TagDTO> ConvertTagModelsToDTO(const std::vector<models::Tag>& m);

// The form's ID is passed on as it is.
models::Tag ConvertTagFormToModel(const models::TagForm& form);

}  // namespace mapper
