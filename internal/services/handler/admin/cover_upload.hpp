#pragma once
// The cover picture of the article form. A file sent in the field "cover"
// of a multipart body is kept as an upload and becomes the form's Image
// ("/media/<name>"), in place of an address typed into "image"; without a
// file (or with the file input left empty) the typed address stands.

#include <string>
#include <string_view>

#include "app/site.hpp"
#include "http/form_body.hpp"
#include "http/request_context.hpp"
#include "models/forms.hpp"

namespace admin {

inline constexpr std::string_view kCoverField = "cover";
inline constexpr std::string_view kCoverErrorKey = "ArticleForm.Image";
inline constexpr std::string_view kCoverNotStored =
    "Не удалось сохранить изображение: попробуйте отправить форму ещё раз";

// Stores the uploaded cover, if any, with its smaller copies for every
// screen (see cover::Covers) and points form.Image at it. Returns the message
// for kCoverErrorKey, with nothing stored and form.Image unchanged, when the
// file is no accepted picture, is refused by the decoding bounds, finds every
// picture worker busy, or cannot be stored (kCoverNotStored); "" when all is
// well (no file, or a stored one). `body` is the request's, read once.
// Blocks while the copies are made.
std::string TakeCoverUpload(const app::Site& site, const http::RequestContext& ctx, const http::form::FormBody& body,
                            models::ArticleForm& form);

}  // namespace admin
