#pragma once
// The content type of a served file: from its extension when it has a known
// one, otherwise sniffed from its first bytes (the essentials of the WHATWG
// MIME Sniffing rules: HTML and XML markup, PDF, PostScript, images, a few
// archive and media signatures, then text versus binary).

#include <string_view>

namespace http::detail {

// "" when the extension (compared without case) is not in the table.
std::string_view contentTypeByExtension(std::string_view fileName);
std::string_view sniffContentType(std::string_view firstBytes);

}  // namespace http::detail
