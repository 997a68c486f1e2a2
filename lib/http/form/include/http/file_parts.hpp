#pragma once
// A file part of a multipart/form-data body (a part whose
// Content-Disposition carries a filename), as FormBody::files gives it.
//
// Lifetime: `bytes` is a view into the body it was read from and is valid as
// long as that body is (for a request: during the handler's call).

#include <string>
#include <string_view>

namespace http::form {

struct FilePart {
  std::string name;         // the form field
  std::string filename;     // as the client sent it, unchecked; "" for a file input left empty
  std::string contentType;  // the part's own Content-Type as sent; "" when absent
  std::string_view bytes;   // the content, byte for byte
};

}  // namespace http::form
