#pragma once
// The file parts of a multipart/form-data body (the parts whose
// Content-Disposition carries a filename), which form_body.hpp leaves out of
// the record it fills.
//
// Lifetime: `bytes` is a view into the body it was read from and is valid as
// long as that body is (for a request: during the handler's call).

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "http/request_context.hpp"

namespace http::form {

struct FilePart {
  std::string name;         // the form field
  std::string filename;     // as the client sent it, unchecked; "" for a file input left empty
  std::string contentType;  // the part's own Content-Type as sent; "" when absent
  std::string_view bytes;   // the content, byte for byte
};

// The file parts in the order they were sent. A body of another content type
// has none; a multipart body that is not well formed fails as form_body.hpp
// describes ("multipart: ...").
base::Result<std::vector<FilePart>> decodeFiles(std::string_view contentType, std::string_view body);

}  // namespace http::form

namespace http {

// The file parts of the request's body.
inline base::Result<std::vector<form::FilePart>> fileParts(const RequestContext& ctx) {
  return form::decodeFiles(ctx.header("Content-Type"), ctx.body());
}

}  // namespace http
