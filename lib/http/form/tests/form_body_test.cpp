/*
 * Exercises form decoding over a record that already holds values, for URL-encoded, multipart,
 * JSON and XML bodies. Most tests decode into a fresh prefilled record and then check what was
 * replaced, what was kept and which error came back. The later ones read a body once and ask that
 * one form for the record, for lists of repeated fields and for files. Errors are told apart by
 * status, 422 for a content type that is not supported and 400 for a bad body or value, and by a
 * message prefix.
 */
#include "http/form_body.hpp"
#include "http/http_error.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

namespace sample {

struct Entry {
  std::int64_t ID = 0;
  std::string Title;
  std::string Body;
  bool IsActive = false;
  std::int64_t Rank = 0;
  std::map<std::int64_t, bool> Labels;
};
// Makes the members visible to compile-time reflection; a member added to the struct has to be
// listed here as well.
BOOST_DESCRIBE_STRUCT(Entry, (), (ID, Title, Body, IsActive, Rank, Labels))

}  // namespace sample

template <>
struct validate::Schema<sample::Entry> {
  static constexpr std::string_view name = "Entry";
  // Each row holds the member, its form key and its rules. With an empty key a form reaches the
  // member by its declared name, as "id=42" does for ID. Decoding does not apply the rules: an
  // empty title is stored without error although it is "required".
  static constexpr std::array<validate::FieldSpec, 6> fields{{
      {"ID", "", ""},
      {"Title", "title", "required"},
      {"Body", "body_text", ""},
      {"IsActive", "is_active", "required"},
      {"Rank", "rank", ""},
      {"Labels", "", ""},
  }};
};

namespace {

constexpr std::string_view kForm = "application/x-www-form-urlencoded";

// No member has its zero value, so a test can tell a field that was left alone from one that was
// reset.
sample::Entry prefilled() {
  sample::Entry e;
  e.ID = 7;
  e.Title = "stored title";
  e.Body = "stored body";
  e.IsActive = true;
  e.Rank = 3;
  e.Labels = {{1, true}};
  return e;
}

// Keys match without regard to case, and the escapes are the UTF-8 bytes of "мир". The unknown
// name is ignored, and so is "Labels=5": a map takes no form value, yet naming it is no error.
TEST(FormBodyTest, UrlEncodedFillsNamedFieldsAndKeepsTheRest) {
  auto e = prefilled();
  ASSERT_TRUE(http::form::decode(kForm, "TITLE=Hello+%D0%BC%D0%B8%D1%80&rank=-12&unknown=x&Labels=5", e));
  EXPECT_EQ(e.Title, "Hello мир");
  EXPECT_EQ(e.Rank, -12);
  EXPECT_EQ(e.Body, "stored body");
  EXPECT_TRUE(e.IsActive);
  EXPECT_EQ(e.ID, 7);
  EXPECT_EQ(e.Labels, (std::map<std::int64_t, bool>{{1, true}}));
}

TEST(FormBodyTest, FieldNamesAndValueRules) {
  struct Case {
    std::string body;
    std::string title;
    std::int64_t id;
    std::string bodyText;
  };
  const std::array<Case, 7> cases{{
      {"id=42", "stored title", 42, "stored body"},             // no form key: declared name without case
      {"ID=%2B5", "stored title", 5, "stored body"},            // "+" itself would be a space
      {"title=a&tag=1&title=b", "b", 7, "stored body"},         // last value counts
      {"TITLE=a&title=b&TITLE=c", "c", 7, "stored body"},       // names differing in case hit one field
      {"title=a,b,c", "a,b,c", 7, "stored body"},               // commas do not split
      {"title=&id=&body_text=", "", 0, ""},                     // empty value: zero value
      {"Body=x&bodytext=y", "stored title", 7, "stored body"},  // a member with a form key is not reached by its name
  }};
  for (const auto& c : cases) {
    // A fresh record for each case, so that nothing stored by one body hides a failure in the
    // next.
    auto e = prefilled();
    ASSERT_TRUE(http::form::decode(kForm, c.body, e)) << c.body;
    EXPECT_EQ(e.Title, c.title) << c.body;
    EXPECT_EQ(e.ID, c.id) << c.body;
    EXPECT_EQ(e.Body, c.bodyText) << c.body;
  }
}

// Only the listed spellings convert: "TRUE", "true" and "True" do, "tRuE" does not. An empty value
// counts as false and not as an error.
TEST(FormBodyTest, BoolAndIntegerConversions) {
  struct Case {
    std::string value;
    bool ok;
    bool result;
  };
  const std::array<Case, 16> bools{{{"on", true, true},
                                    {"1", true, true},
                                    {"t", true, true},
                                    {"T", true, true},
                                    {"TRUE", true, true},
                                    {"true", true, true},
                                    {"True", true, true},
                                    {"0", true, false},
                                    {"f", true, false},
                                    {"F", true, false},
                                    {"FALSE", true, false},
                                    {"false", true, false},
                                    {"False", true, false},
                                    {"", true, false},
                                    {"yes", false, true},
                                    {"tRuE", false, true}}};
  for (const auto& c : bools) {
    auto e = prefilled();
    e.IsActive = !c.result;  // a value that is not stored shows
    auto status = http::form::decode(kForm, "is_active=" + c.value, e);
    ASSERT_EQ(status.has_value(), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(e.IsActive, c.result) << c.value;
    } else {
      // The message names the form key and not the member IsActive.
      EXPECT_EQ(status.error().message, "schema: error converting value for \"is_active\"");
      EXPECT_EQ(http::statusOf(status.error()), 400) << "the client's mistake";
    }
  }
  // 9223372036854775808 is one more than the largest 64-bit value. In "+-1" the "+" decodes to a
  // space, so like " 1" it fails on leading white space.
  const std::array<std::string, 6> badInts{"1.5", "12a", "9223372036854775808", "+-1", "0x10", " 1"};
  for (const auto& v : badInts) {
    auto e = prefilled();
    EXPECT_FALSE(http::form::decode(kForm, "rank=" + v, e)) << v;
  }
  auto e = prefilled();
  // The lowest value has no positive counterpart in 64 bits, so a conversion that reads the digits
  // first and negates afterwards would overflow.
  ASSERT_TRUE(http::form::decode(kForm, "rank=-9223372036854775808", e));
  EXPECT_EQ(e.Rank, INT64_MIN);
}

TEST(FormBodyTest, ConversionFailuresAreCollectedPerName) {
  auto e = prefilled();
  auto two = http::form::decode(kForm, "is_active=yes&rank=x&title=ok", e);
  ASSERT_FALSE(two);
  // The first failing name is spelled out and the others are only counted: two names failed, hence
  // one other.
  EXPECT_EQ(two.error().message, "schema: error converting value for \"is_active\" (and 1 other error)");
  EXPECT_EQ(e.Title, "ok");  // values beside the failing ones are stored

  // Four values are sent and all fail, but "rank" fails twice and counts once. That leaves three
  // names, one shown and two others.
  auto three = http::form::decode(kForm, "is_active=yes&rank=x&ID=y&rank=z", e);
  ASSERT_FALSE(three);
  // Only the count and the start of the message are checked, so the test does not fix which of the
  // three names is reported.
  EXPECT_NE(three.error().message.find(" (and 2 other errors)"), std::string::npos);
  EXPECT_TRUE(three.error().message.starts_with("schema: error converting value for \""));

  // A later good value replaces an earlier bad one: both are stored, each
  // unlike what was there before.
  auto later = prefilled();
  ASSERT_TRUE(http::form::decode(kForm, "is_active=yes&is_active=0&rank=x&rank=5", later));
  EXPECT_FALSE(later.IsActive);
  EXPECT_EQ(later.Rank, 5);
}

TEST(FormBodyTest, MalformedEscapeFails) {
  auto e = prefilled();
  // One escape has digits that are not hexadecimal, the other is cut off by the end of the body.
  for (std::string_view body : {"title=%zz", "title=ab%4"}) {
    auto status = http::form::decode(kForm, body, e);
    ASSERT_FALSE(status) << body;
    EXPECT_EQ(http::statusOf(status.error()), 400) << body;
  }
}

// The media type is matched without regard to case or parameters, and the suffixes "+json" and
// "+xml" select the same readers as the plain types.
TEST(FormBodyTest, ContentTypeSelection) {
  struct Case {
    std::string contentType;
    std::string body;
    bool ok;
    std::string title;  // after the decode
  };
  const std::string multipartTitle = "Content-Disposition: form-data; name=\"title\"\r\n\r\nx\r\n";
  // JSON sent as URL-encoded succeeds without storing anything: the text has no "=", so all of it
  // becomes one unknown name with an empty value.
  const std::vector<Case> cases{{
      {"APPLICATION/X-WWW-FORM-URLENCODED; charset=UTF-8", "title=x", true, "x"},
      {"application/vnd.blog+json", R"({"Title":"x"})", true, "x"},
      {"application/json; charset=utf-8", R"({"Title":"x"})", true, "x"},
      {"text/xml", "<Entry><Title>x</Title></Entry>", true, "x"},
      {"application/atom+xml", "<Entry><Title>x</Title></Entry>", true, "x"},
      {"application/xml", "<Entry><Title>x</Title></Entry>", true, "x"},
      {"multipart/form-data; boundary=b", "--b\r\n" + multipartTitle + "--b--\r\n", true, "x"},
      // The type, not the body, picks the reader.
      {"application/x-www-form-urlencoded", R"({"Title":"x"})", true, "stored title"},
      {"application/json", "title=x", false, "stored title"},
      {"application/xml", R"({"Title":"x"})", false, "stored title"},
      // A body its reader cannot read.
      {"application/json", R"({"Title":"x")", false, "stored title"},
      {"application/xml", "<Entry><Title>x</Title>", false, "stored title"},
      {"multipart/form-data", "--b\r\n" + multipartTitle + "--b--\r\n", false, "stored title"},
      {"multipart/form-data; boundary=c", "--b\r\n" + multipartTitle + "--b--\r\n", false, "stored title"},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType + ": " + c.body);
    auto e = prefilled();
    auto status = http::form::decode(c.contentType, c.body, e);
    ASSERT_EQ(status.has_value(), c.ok) << (status ? "" : status.error().message);
    if (!c.ok) {
      EXPECT_EQ(http::statusOf(status.error()), 400) << status.error().message;
    }
    // Checked for failing cases too: a body that cannot be read leaves the record as it was.
    EXPECT_EQ(e.Title, c.title);
  }
  // The body would be a good URL-encoded one, so the refusal rests on the type alone. A missing
  // type is refused as well and does not fall back to a default.
  for (std::string_view type : {"text/plain", "", "application/octet-stream", "text/html"}) {
    auto e = prefilled();
    auto status = http::form::decode(type, "title=x", e);
    ASSERT_FALSE(status) << type;
    EXPECT_EQ(status.error(), http::httpError(422, "Unprocessable Entity"));
    EXPECT_EQ(e.Title, "stored title");
  }
}

// Gathers the special cases in one body: text before the first delimiter, a line break inside a
// value, a file under the key of a text field, a header in lower case and a part without content.
std::string multipartBody() {
  return "preamble\r\n"
         "--XyZ\r\n"
         "Content-Disposition: form-data; name=\"title\"\r\n"
         "\r\n"
         "first\r\nline two\r\n"
         "--XyZ\r\n"
         "Content-Disposition: form-data; name=\"body_text\"; filename=\"a.txt\"\r\n"
         "Content-Type: text/plain\r\n"
         "\r\n"
         "file content\r\n"
         "--XyZ\r\n"
         "content-disposition: form-data; name=\"is_active\"\r\n"
         "\r\n"
         "\r\n"
         "--XyZ\r\n"
         "Content-Disposition: form-data; name=\"rank\"\r\n"
         "\r\n"
         "9\r\n"
         "--XyZ--\r\n";
}

TEST(FormBodyTest, MultipartReadsTextPartsAndSkipsFiles) {
  auto e = prefilled();
  // The quotes around the boundary belong to the header syntax; the delimiter in the body is plain
  // "--XyZ".
  auto status = http::form::decode("multipart/form-data; boundary=\"XyZ\"", multipartBody(), e);
  ASSERT_TRUE(status) << status.error().message;
  // The inner CRLF is kept, while the one before the next delimiter is not part of the value.
  EXPECT_EQ(e.Title, "first\r\nline two");
  EXPECT_EQ(e.Body, "stored body");  // the file part is ignored
  EXPECT_FALSE(e.IsActive);          // an empty part sets the zero value
  EXPECT_EQ(e.Rank, 9);
}

// The last three cases are a part that never ends, headers with no empty line after them, and a
// delimiter followed by other text on its line.
TEST(FormBodyTest, BrokenMultipartFails) {
  const std::array<std::pair<std::string, std::string>, 5> cases{{
      {"multipart/form-data", multipartBody()},                  // no boundary
      {"multipart/form-data; boundary=other", multipartBody()},  // boundary never appears
      {"multipart/form-data; boundary=XyZ", "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nx"},
      {"multipart/form-data; boundary=XyZ", "--XyZ\r\nContent-Disposition: form-data; name=\"title\"\r\nx\r\n--XyZ--"},
      {"multipart/form-data; boundary=XyZ", "--XyZgarbage"},
  }};
  for (const auto& [type, body] : cases) {
    auto e = prefilled();
    auto status = http::form::decode(type, body, e);
    ASSERT_FALSE(status) << type << " | " << body;
    EXPECT_TRUE(status.error().message.starts_with("multipart: ")) << status.error().message;
    EXPECT_EQ(http::statusOf(status.error()), 400);
  }
}

// JSON keys are matched with the declared member names, not the form keys. So "isactive" reaches
// IsActive, while "is_active" is an unknown key whose string value "on" is ignored instead of
// failing as a wrong type.
TEST(FormBodyTest, JsonFillsByDeclaredNames) {
  auto e = prefilled();
  auto status = http::form::decode(
      "application/json",
      R"({"Title":"Привет","isactive":false,"Rank":-4,"ID":null,"title_x":1,"Labels":{"2":true},"is_active":"on"})", e);
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(e.Title, "Привет");
  EXPECT_FALSE(e.IsActive);
  EXPECT_EQ(e.Rank, -4);
  // The null resets ID from 7 to its zero value; a key that is absent, like Body, keeps what was
  // stored.
  EXPECT_EQ(e.ID, 0);
  EXPECT_EQ(e.Body, "stored body");
  // The JSON object {"2":true} is passed over without error, so the map still holds its single old
  // entry.
  EXPECT_EQ(e.Labels, (std::map<std::int64_t, bool>{{1, true}}));

  // Values are not converted between JSON types: the string "true" is no bool, and 1.5 is no
  // integer. The last two are an array at the top level and a text that breaks off.
  const std::array<std::string, 5> bad{R"({"Title":5})", R"({"IsActive":"true"})", R"({"Rank":1.5})", "[1,2]",
                                       R"({"Title":)"};
  for (const auto& body : bad) {
    auto f = prefilled();
    auto s = http::form::decode("application/json", body, f);
    ASSERT_FALSE(s) << body;
    EXPECT_TRUE(s.error().message.starts_with("json: ")) << s.error().message;
    EXPECT_EQ(http::statusOf(s.error()), 400);
  }
}

// Elements are matched with member names in any case, so the empty "id" element sets ID to zero.
// White space around the bool and the number is dropped before conversion, and the unknown element
// with its nested child is skipped.
TEST(FormBodyTest, XmlFillsFromChildElements) {
  auto e = prefilled();
  auto status = http::form::decode("text/xml; charset=utf-8",
                                   "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                   "<!-- posted by hand -->\n"
                                   "<Entry lang='ru'>\n"
                                   "  <Title>Tom &amp; Jerry &#x41;&#1044; <![CDATA[<raw>]]></Title>\n"
                                   "  <IsActive> false </IsActive>\n"
                                   "  <Rank>\n 12\n</Rank>\n"
                                   "  <Unknown><Deep>x</Deep></Unknown>\n"
                                   "  <id/>\n"
                                   "</Entry>\n",
                                   e);
  ASSERT_TRUE(status) << status.error().message;
  // Shows the pieces joined in order: "&amp;" gives "&", 0x41 is "A", 1044 is "Д", and the CDATA
  // section adds "<raw>" without treating it as a tag.
  EXPECT_EQ(e.Title, "Tom & Jerry AД <raw>");
  EXPECT_FALSE(e.IsActive);
  EXPECT_EQ(e.Rank, 12);
  EXPECT_EQ(e.ID, 0);
  EXPECT_EQ(e.Body, "stored body");
}

TEST(FormBodyTest, BrokenXmlFails) {
  // Most of these are not well-formed or are refused outright. "ten" is different: the document
  // reads well and only the conversion to a number fails, yet the error carries the same "xml: "
  // prefix.
  const std::array<std::string, 8> bad{
      "<Entry><Title>x</Entry>",
      "<Entry><Title>x</Title>",
      "<!DOCTYPE x [<!ENTITY a \"b\">]><Entry><Title>&a;</Title></Entry>",
      "<Entry><Title>&bogus;</Title></Entry>",
      "<Entry><Rank>ten</Rank></Entry>",
      "<Entry></Entry><Entry></Entry>",
      "just text",
      "<Entry a=b></Entry>",
  };
  for (const auto& body : bad) {
    auto e = prefilled();
    auto status = http::form::decode("application/xml", body, e);
    ASSERT_FALSE(status) << body;
    EXPECT_TRUE(status.error().message.starts_with("xml: ")) << status.error().message;
    EXPECT_EQ(http::statusOf(status.error()), 400);
  }
}

}  // namespace

namespace {

// Copies the values into strings, so the result does not depend on `form`, which ends with this
// call.
std::vector<std::string> listOf(std::string_view contentType, std::string_view body, std::string_view name) {
  auto form = http::form::FormBody::read(contentType, body);
  EXPECT_TRUE(form) << body;
  // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value;
  // without this return a failed read would be dereferenced below.
  if (!form) return {};
  auto values = form->list(name);
  return {values.begin(), values.end()};
}

TEST(FormBodyList, EveryValueOfARepeatedFieldInOrder) {
  // The empty first value is kept as an entry, and "TAGS" adds to the same list as "tags". The
  // name need not belong to any record.
  EXPECT_EQ(listOf(kForm, "tags=&TAGS=3&title=x&tags=12", "tags"), (std::vector<std::string>{"", "3", "12"}));
  EXPECT_TRUE(listOf(kForm, "title=x", "tags").empty());
  const std::string multipart =
      "--b\r\nContent-Disposition: form-data; name=\"tags\"\r\n\r\n5\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"tags\"; filename=\"a.txt\"\r\n\r\nfile\r\n--b--\r\n";
  // The second part has the same name but carries a filename, so it is a file and stays out of the
  // list.
  EXPECT_EQ(listOf("multipart/form-data; boundary=b", multipart, "tags"), (std::vector<std::string>{"5"}));
  // Lists exist only for form bodies: JSON and XML are read without error but give no values, even
  // where the name occurs.
  EXPECT_TRUE(listOf("application/json", R"({"tags": [1]})", "tags").empty());
  EXPECT_TRUE(listOf("application/xml", "<Entry><tags>1</tags></Entry>", "tags").empty());
  EXPECT_FALSE(http::form::FormBody::read(kForm, "tags=%zz"));
}

// What a form handler asks of one read: the record, a repeated field and the
// files, each as if read alone, and the record as often as it likes.
TEST(FormBodyTest, OneReadGivesFieldsListsAndFiles) {
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nfirst\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"labels\"\r\n\r\n1\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"cover\"; filename=\"c.png\"\r\n\r\nPNG\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"labels\"\r\n\r\n2\r\n"
      "--b\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nlast\r\n--b--\r\n";
  auto form = http::form::FormBody::read("multipart/form-data; boundary=b", body);
  ASSERT_TRUE(form) << form.error().message;
  // The second round would fail if filling moved values out of the form.
  for (int time = 0; time < 2; ++time) {
    auto e = prefilled();
    ASSERT_TRUE(form->fill(e));
    EXPECT_EQ(e.Title, "last");
    EXPECT_EQ(e.Body, "stored body");
  }
  // The two parts are not adjacent in the body; the list still joins them in their order.
  EXPECT_EQ(form->list("labels"), (std::vector<std::string_view>{"1", "2"}));
  EXPECT_TRUE(form->list("cover").empty());
  ASSERT_EQ(form->files().size(), 1u);
  EXPECT_EQ(form->files().front().name, "cover");
  EXPECT_EQ(form->files().front().bytes, "PNG");
}

// A body that cannot be read fails the read, before any view is asked for;
// one whose values do not convert fails the fill alone.
TEST(FormBodyTest, ReadFailsOnUnreadableBodiesFillOnValues) {
  EXPECT_EQ(http::form::FormBody::read("text/plain", "title=x").error(), http::httpError(422, "Unprocessable Entity"));
  auto broken = http::form::FormBody::read("multipart/form-data; boundary=b", "--b garbage");
  ASSERT_FALSE(broken);
  EXPECT_EQ(http::statusOf(broken.error()), 400);
  auto form = http::form::FormBody::read(kForm, "rank=x&labels=1");
  // "rank=x" is well-formed, so the read accepts it; that it is no number comes up only in `fill`.
  ASSERT_TRUE(form);
  EXPECT_EQ(form->list("labels"), (std::vector<std::string_view>{"1"}));
  auto e = prefilled();
  auto filled = form->fill(e);
  ASSERT_FALSE(filled);
  // No "other errors" are added, so "labels=1" was not counted as a failed conversion although
  // Labels is a map.
  EXPECT_EQ(filled.error(), http::httpError(400, "schema: error converting value for \"rank\""));
}

}  // namespace
