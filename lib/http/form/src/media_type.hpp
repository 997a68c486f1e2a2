#pragma once
#include <string_view>

namespace http::form {

enum class BodyType { urlEncoded, multipart, json, xml, unsupported };

// The reading a Content-Type asks for (case-insensitive, by its beginning;
// "type/prefix+suffix" is taken as "type/suffix").
BodyType bodyTypeOf(std::string_view contentType);

// The value of parameter `name` ("boundary") of a Content-Type, unquoted;
// "" when absent.
std::string_view mediaTypeParam(std::string_view contentType, std::string_view name);

}  // namespace http::form
