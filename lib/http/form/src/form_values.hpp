#pragma once
// The readers that turn a body into name/value pairs (and files).

#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "http/file_parts.hpp"
#include "http/form_fields.hpp"

namespace http::form {

// application/x-www-form-urlencoded: "&"-separated pairs, "+" = space,
// "%XX" escapes; a pair without "=" has the empty value.
base::Result<FormValues> readUrlEncoded(std::string_view body);

// The two halves of a multipart/form-data body.
struct MultipartParts {
  FormValues values;            // the text parts
  std::vector<FilePart> files;  // the parts with a filename
};

// multipart/form-data, read in one walk; the boundary comes from the
// Content-Type. Parts without a name are skipped.
base::Result<MultipartParts> readMultipart(std::string_view contentType, std::string_view body);

// The child elements of an XML document's root: element name and character data.
base::Result<FormValues> readXmlChildren(std::string_view body);

}  // namespace http::form
