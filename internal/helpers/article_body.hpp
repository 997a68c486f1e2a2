#pragma once
// An article's body as the owner writes it and as the pages show it.
//
// The owner writes either HTML, stored and shown as written, or Markdown,
// kept as written and converted to HTML once, when saved (and for the
// preview), so the public pages only ever read finished HTML. Thread-safe as
// the converter is.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "models/article.hpp"

namespace markdown {
class Converter;
}

namespace helpers {

// The two formats, as stored and as the form sends them. Any other text reads
// as HTML: an article written before Markdown existed has "html".
inline constexpr std::string_view kFormatHTML = "html";
inline constexpr std::string_view kFormatMarkdown = "markdown";

bool IsMarkdown(std::string_view format);

// The HTML the pages show for `body` written in `format`.
base::Result<std::string> RenderArticleBody(const markdown::Converter& converter, std::string_view body,
                                            std::string_view format);

// Fills the body of `article` from what the owner wrote in the form: HTML is
// stored as written with no source; Markdown is kept as written in
// TextSource and converted into Text. Fails only when the conversion does.
base::Status StoreArticleBody(const markdown::Converter& converter, std::string_view body, std::string_view format,
                              models::Article& article);

}  // namespace helpers
