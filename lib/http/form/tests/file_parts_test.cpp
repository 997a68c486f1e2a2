/*
 * Checks which parts of a multipart body come back as files, and with what name, filename, type
 * and bytes. The first test walks a table of bodies put together by a small part builder, the
 * second feeds bodies that must fail, and the third compares pointers to show that file bytes are
 * not copied. The first two read through one helper that hands on either the files or the read's
 * error.
 */
#include "http/form_body.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// The files of `body` read as `contentType`.
base::Result<std::vector<http::form::FilePart>> filesOf(std::string_view contentType, std::string_view body) {
  auto form = http::form::FormBody::read(contentType, body);
  if (!form) return base::fail(form.error());
  // The form ends with this call, but the bytes of its files point into the caller's `body`, which
  // therefore has to outlive the result.
  return form->files();
}

constexpr std::string_view kType = "multipart/form-data; boundary=B0und";

// Binary content with the bytes that trip naive readers: NUL, CR, LF, a
// line that starts like the delimiter but is not one.
const std::string kBinary = std::string("\x89PNG\r\n\x1a\n\0\0--B0unce\r\n\xff", 20);

// Builds one part with its opening delimiter. The last CRLF belongs to the next delimiter and not
// to the content, so the caller must add another part or the closing "--B0und--".
std::string part(std::string_view headers, std::string_view content) {
  return "--B0und\r\n" + std::string(headers) + "\r\n\r\n" + std::string(content) + "\r\n";
}

struct Expected {
  std::string name, filename, contentType, bytes;
};

struct Case {
  std::string_view label;
  // The type of the whole request; the one in `Expected` is that of a single part, empty when the
  // part states none.
  std::string contentType;
  std::string body;
  std::vector<Expected> files;
};

// A part counts as a file once it has a filename parameter, even an empty one, as a file input
// left blank sends it. A file without a field name is left out, and a body that is not multipart
// yields no files rather than an error.
TEST(FilePartsTest, ReadsNameFilenameTypeAndBytes) {
  const std::array<Case, 7> cases{{
      {"one file beside text fields",
       std::string(kType),
       part("Content-Disposition: form-data; name=\"title\"", "Заголовок") +
           part("Content-Disposition: form-data; name=\"cover\"; filename=\"кот.png\"\r\nContent-Type: image/png",
                kBinary) +
           "--B0und--\r\n",
       {{"cover", "кот.png", "image/png", kBinary}}},
      {"headers in any case, type trimmed, no type given",
       std::string(kType),
       part("content-disposition: form-data; filename=a.gif; name=pic\r\ncontent-type:  image/gif  ", "GIF89a") +
           part("Content-Disposition: form-data; name=\"raw\"; filename=\"x.bin\"", "abc") + "--B0und--",
       {{"pic", "a.gif", "image/gif", "GIF89a"}, {"raw", "x.bin", "", "abc"}}},
      {"a file input left empty",
       std::string(kType),
       part("Content-Disposition: form-data; name=\"cover\"; filename=\"\"\r\nContent-Type: application/octet-stream",
            "") +
           "--B0und--\r\n",
       {{"cover", "", "application/octet-stream", ""}}},
      {"quoted filename with an escaped quote",
       std::string(kType),
       part("Content-Disposition: form-data; name=\"f\"; filename=\"a \\\"b\\\".jpg\"", "x") + "--B0und--",
       {{"f", "a \"b\".jpg", "", "x"}}},
      {"a file part without a name is skipped",
       std::string(kType),
       part("Content-Disposition: form-data; filename=\"a.png\"", "x") + "--B0und--",
       {}},
      {"text fields only",
       std::string(kType),
       part("Content-Disposition: form-data; name=\"title\"", "x") + "--B0und--",
       {}},
      {"not multipart at all", "application/x-www-form-urlencoded", "title=x", {}},
  }};
  for (const auto& c : cases) {
    auto files = filesOf(c.contentType, c.body);
    ASSERT_TRUE(files) << c.label << ": " << files.error().message;
    // Has to stop the test on a mismatch, since the loop below indexes both lists by the expected
    // size.
    ASSERT_EQ(files->size(), c.files.size()) << c.label;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const auto& got = (*files)[i];
      EXPECT_EQ(got.name, c.files[i].name) << c.label;
      EXPECT_EQ(got.filename, c.files[i].filename) << c.label;
      EXPECT_EQ(got.contentType, c.files[i].contentType) << c.label;
      // Compared as strings with a length, so NUL bytes in the content do not cut the comparison
      // short.
      EXPECT_EQ(std::string(got.bytes), c.files[i].bytes) << c.label;
    }
  }
}

// In turn: no boundary parameter, a part that no delimiter closes, and a body in which the
// boundary never occurs.
TEST(FilePartsTest, BrokenBodiesFail) {
  const std::array<std::pair<std::string_view, std::string>, 3> cases{{
      {"multipart/form-data", part("Content-Disposition: form-data; name=\"f\"; filename=\"a\"", "x")},
      {kType, "--B0und\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a\"\r\n\r\nno end"},
      {kType, "nothing here"},
  }};
  for (const auto& [type, body] : cases) {
    auto files = filesOf(type, body);
    ASSERT_FALSE(files) << body;
    EXPECT_TRUE(files.error().message.starts_with("multipart: ")) << files.error().message;
  }
}

TEST(FilePartsTest, BytesPointIntoTheBody) {
  const std::string body =
      part("Content-Disposition: form-data; name=\"f\"; filename=\"a\"", std::string(4096, '\0')) + "--B0und--";
  auto files = filesOf(kType, body);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  const auto& bytes = files->front().bytes;
  EXPECT_EQ(bytes.size(), 4096u);
  // Both ends of the bytes must lie within `body`; a copy would have storage of its own elsewhere.
  EXPECT_GE(bytes.data(), body.data());
  EXPECT_LE(bytes.data() + bytes.size(), body.data() + body.size());
}

}  // namespace
