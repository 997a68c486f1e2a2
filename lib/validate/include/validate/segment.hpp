#pragma once
// Whether a text can stand as one segment of a page's path: the URL of a
// tag or an article, which the site links as /tag/<url> and /article/<url>.
//
// Accepted: letters of any script (with the combining marks that some
// scripts need to write a letter), decimal digits, "-", "_" and ".", at
// least one of them. Rejected: empty text, "." and ".." (which a browser
// folds away), "/", "?", "#", "%", white space, any other punctuation or
// symbol, and bytes that are not UTF-8. A mark cannot come first.
//
// Pure and thread-safe.

#include <string_view>

namespace validate {

bool isPathSegment(std::string_view text);

}  // namespace validate
