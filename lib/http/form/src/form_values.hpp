#pragma once
// Name/value pairs of a form body in the order they were sent, and the
// readers that produce them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "http/file_parts.hpp"

namespace http::form {

using FormValues = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: "&"-separated pairs, "+" = space,
// "%XX" escapes; a pair without "=" has the empty value.
base::Result<FormValues> readUrlEncoded(std::string_view body);

// multipart/form-data text parts (parts with a filename are skipped). The
// boundary comes from the Content-Type.
base::Result<FormValues> readMultipart(std::string_view contentType, std::string_view body);

// multipart/form-data file parts, the other half of the same body.
base::Result<std::vector<FilePart>> readMultipartFiles(std::string_view contentType, std::string_view body);

// The child elements of an XML document's root: element name and character data.
base::Result<FormValues> readXmlChildren(std::string_view body);

}  // namespace http::form
