// Writing in Markdown over real sockets: the preview route beside the article
// form, behind the login and the cross-site refusal of every admin write.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

#include "blog_test.hpp"
#include "http_client.hpp"

namespace {

using namespace testing_support;

// Article 2 is HTML as owners wrote it by hand: a leading line break,
// entities, Markdown-looking lines, Windows line ends, trailing blanks.
constexpr const char* kFixture = R"sql(
INSERT INTO article (id, url, publish_time, title, preview_text, image, text, meta_keywords, meta_desc, is_active) VALUES
 (1, 'first', '2024-05-07 10:00:00', 'Первая статья', 'анонс', '/img/first.png', '<p>один</p>', 'kw', 'desc', 1),
 (2, 'hand', '2024-05-08 10:00:00', 'Руками', NULL, '/img/hand.png',
  CONCAT('\n<p>«Ёлки»&nbsp;— &lt;b&gt; &amp; \'кавычки\' "двойные"</p>\r\n# не заголовок  \r\n',
         '<pre><code>a &lt; b\n\n  отступ</code></pre>\n<script>var a = 1 < 2;</script>\n\n'), NULL, NULL, 1);
)sql";

// The text of the first <textarea name="text"> as a browser reads it: one
// line break right after the tag dropped, character references decoded.
std::string textareaValue(const std::string& page) {
  // The closing quote in the pattern keeps this from matching text_format.
  const auto open = page.find("name=\"text\"");
  if (open == std::string::npos) return "<no text area>";
  auto start = page.find('>', open) + 1;
  const auto end = page.find("</textarea>", start);
  // HTML parsers drop a line break directly after the tag. Article 2 starts with one of its own,
  // so it survives only if the page writes an extra one before it.
  if (page.compare(start, 1, "\n") == 0) ++start;
  const std::string raw = page.substr(start, end - start);
  std::string out;
  // Decodes in a single pass, so nothing is decoded twice: an escaped ampersand followed by
  // "nbsp;" comes out as the six characters of the entity, just as the owner typed it.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    // Relies on each ampersand in the area starting a reference that ends in a semicolon.
    const auto semi = raw.find(';', i);
    const std::string ref = raw.substr(i + 1, semi - i - 1);
    // References outside this short list stay as written, so an unexpected one shows up in the
    // comparison.
    if (ref == "amp") out += '&';
    else if (ref == "lt") out += '<';
    else if (ref == "gt") out += '>';
    else if (ref == "quot" || ref == "#34") out += '"';
    else if (ref == "#39" || ref == "apos") out += '\'';
    else out += "&" + ref + ";";
    // Continues at the semicolon; the loop's own increment then steps past it.
    i = semi;
  }
  return out;
}

// "text" and "text_format" as the form sends them, urlencoded.
constexpr const char* kMarkdownBody =
    "text=%23+%D0%9F%D0%BB%D0%B0%D0%BD%0A%0A-+%C2%AB%D0%B4%D0%B0%C2%BB+%E2%80%94+~~%D0%BD%D0%B5%D1%82~~%0A%0A"
    "%3Ckbd%3EF5%3C%2Fkbd%3E&text_format=markdown";  // "# План\n\n- «да» — ~~нет~~\n\n<kbd>F5</kbd>"
// The first-level heading comes out as h2, its id is the title in Latin letters, and the inline
// kbd element passes through unescaped.
constexpr const char* kMarkdownHtml =
    "<h2 id=\"plan\">План<a class=\"heading-anchor\" href=\"#plan\" aria-label=\"Ссылка на этот "
    "раздел\">#</a></h2>\n<ul>\n<li>«да» — <del>нет</del></li>\n</ul>\n<p><kbd>F5</kbd></p>\n";

// The field messages of a form page, for failure reports.
std::string errorsOf(const std::string& page) {
  // Collects the text after each error element's tag up to the next tag and skips empty ones. When
  // there is no message, the first 2000 bytes of the page stand in, so a failure still shows what
  // came back.
  std::string out;
  for (std::size_t at = page.find("field__error"); at != std::string::npos; at = page.find("field__error", at + 1)) {
    const auto start = page.find('>', at) + 1;
    const auto end = page.find('<', start);
    if (end > start) out += page.substr(start, end - start) + "; ";
  }
  return out.empty() ? page.substr(0, 2000) : out;
}

// Starts a server over the two fixture articles for each test. `port` and `db` come from the base
// class: requests go through the first, and stored rows are checked through the second.
class WritingSite : public BlogTest {
 protected:
  void SetUp() override {
    prepareDatabase(kFixture);
    // A skip or a fatal failure inside prepareDatabase returns only from that function, so it has
    // to be checked here before a server is started.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(startServer());
  }

  // Sends one form on a fresh connection, logged in as the admin unless `login` is false. Without
  // a reply it records a failure and returns a Response with status 0, so callers can go on
  // comparing without a null check.
  Response post(const std::string& target, const std::string& body, std::map<std::string, std::string> headers = {},
                bool login = true) {
    Request req;
    req.method = "POST";
    req.target = target;
    req.body = body;
    req.headers = std::move(headers);
    // emplace leaves an existing key alone, so a header passed by the caller wins over these
    // defaults.
    req.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
    if (login) req.headers.emplace("Authorization", basicAuth("admin", "s3cret:pw"));
    auto r = fetch(port, req);
    EXPECT_TRUE(r.has_value()) << target;
    return r.value_or(Response{});
  }
};

TEST_F(WritingSite, PreviewConvertsWithoutStoring) {
  const std::string self = "http://127.0.0.1:" + std::to_string(port);
  // The headers a browser adds to a request from the site's own page; the origin includes the
  // port.
  Response r = post("/admin/article/preview", kMarkdownBody, {{"Origin", self}, {"Sec-Fetch-Site", "same-origin"}});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.header("Cache-Control"), "no-store");
  EXPECT_EQ(r.body, kMarkdownHtml);

  // HTML is shown as written, Markdown-looking lines included.
  r = post("/admin/article/preview",
           "text=%3Cp%3E%23+%D0%BA%D0%B0%D0%BA+%D0%B5%D1%81%D1%82%D1%8C%3C%2Fp%3E&text_format=html");
  // This request carried neither Origin nor Sec-Fetch-Site, so their absence alone is no ground
  // for refusal.
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<p># как есть</p>");
  // Still the two fixture rows: neither preview added an article.
  EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM article"), "2");
  EXPECT_EQ(db->scalar("SELECT text FROM article WHERE id = 1"), "<p>один</p>");
}

TEST_F(WritingSite, PreviewIsBehindTheLoginAndRefusedCrossSite) {
  // The last argument leaves out the Authorization header.
  Response r = post("/admin/article/preview", kMarkdownBody, {}, false);
  EXPECT_EQ(r.status, 401);
  // The refusal must not carry the converted text along with the 401.
  EXPECT_EQ(r.body.find("План"), std::string::npos);

  // Each header alone must be enough for a refusal, even with a valid login. Browsers send the
  // origin "null" for opaque origins such as sandboxed frames.
  const std::map<std::string, std::string> crossSite[] = {
      {{"Origin", "http://evil.example"}},
      {{"Origin", "null"}},
      {{"Sec-Fetch-Site", "cross-site"}},
  };
  for (const auto& headers : crossSite) {
    r = post("/admin/article/preview", kMarkdownBody, headers);
    EXPECT_EQ(r.status, 403) << headers.begin()->second;
    // The refusal is the site's own error page, not a bare status.
    EXPECT_NE(r.body.find("<title>Доступ запрещён — Мерцалинка</title>"), std::string::npos);
  }

  // post() only sends POST, so the GET that loads the preview frame is built by hand. It needs the
  // login too.
  Request frame;
  frame.target = "/admin/article/preview";
  auto anonymous = fetch(port, frame);
  ASSERT_TRUE(anonymous.has_value());
  EXPECT_EQ(anonymous->status, 401);
}

TEST_F(WritingSite, PreviewFrameMayBeFramedByTheSiteOnly) {
  Request frame;
  frame.target = "/admin/article/preview";
  frame.headers.emplace("Authorization", basicAuth("admin", "s3cret:pw"));
  auto r = fetch(port, frame);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, 200);
  // The older header and the frame-ancestors rule below state the same permission, so both have to
  // change together.
  EXPECT_EQ(r->header("X-Frame-Options"), "SAMEORIGIN");
  const std::string policy = r->header("Content-Security-Policy");
  EXPECT_NE(policy.find("frame-ancestors 'self'"), std::string::npos) << policy;
  // Scripts written into an article must not run inside the admin's preview.
  EXPECT_NE(policy.find("script-src 'none'"), std::string::npos) << policy;
  // The version in the address is STATIC_VERSION=test from envFor.
  EXPECT_NE(r->body.find("<link rel=\"stylesheet\" href=\"/css/site.css?v=test\">"), std::string::npos) << r->body;
  // The frame starts with an empty container; the GET carries no article text.
  EXPECT_NE(r->body.find("<div class=\"prose\" id=\"preview-body\"></div>"), std::string::npos);

  // Every other admin page still refuses any frame.
  frame.target = "/admin";
  // Reuses the request with its Authorization header, so this is a logged-in page and not the 401.
  r = fetch(port, frame);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->header("X-Frame-Options"), "DENY");
}

TEST_F(WritingSite, StoredHtmlArticleOpensAsItIs) {
  Request edit;
  edit.target = "/admin/article/edit/2";
  edit.headers.emplace("Authorization", basicAuth("admin", "s3cret:pw"));
  auto r = fetch(port, edit);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->status, 200);
  // Compares with what the database holds rather than with a literal, so the leading break, the
  // Windows line ends and the trailing blanks all have to come through the form.
  EXPECT_EQ(textareaValue(r->body), db->scalar("SELECT text FROM article WHERE id = 2"));
  // The fixture names no text_format, so an article inserted without one has to open as HTML. The
  // check below makes sure that the other choice is not ticked as well.
  EXPECT_NE(r->body.find(R"(name="text_format" value="html" checked)"), std::string::npos);
  EXPECT_EQ(r->body.find(R"(value="markdown" checked)"), std::string::npos);
}

TEST_F(WritingSite, UploadedCoversAreOfferedInEveryWidth) {
  // Goes straight to the database, before any page is requested: pages are cached, and only a save
  // through the form is shown here to empty that cache.
  ASSERT_TRUE(
      db->exec("UPDATE article SET image = '/media/00ff.jpg' WHERE id = 1;"
               "INSERT INTO media_picture (name, width, height, widths) VALUES ('00ff.jpg', 4000, 3000, "
               "'480,960,1600')"));
  auto main = fetch(port, Request{});
  ASSERT_TRUE(main.has_value());
  EXPECT_NE(main->body.find("<picture><source type=\"image/webp\" srcset=\"/media/00ff-480.webp 480w, "
                            "/media/00ff-960.webp 960w, /media/00ff-1600.webp 1600w\""),
            std::string::npos)
      << main->body;
  // The fallback image for browsers without WebP is the 960 wide JPEG.
  EXPECT_NE(main->body.find("<img class=\"card__img\" src=\"/media/00ff-960.jpg\""), std::string::npos);
  // The size given is that of the widest copy, not of the original: 4000 by 3000 scaled to 1600
  // wide is 1600 by 1200.
  EXPECT_NE(main->body.find("width=\"1600\" height=\"1200\" loading=\"eager\""), std::string::npos);
  EXPECT_NE(main->body.find("<img class=\"card__img\" src=\"/img/hand.png\""), std::string::npos)
      << "a typed address stays a plain picture";

  Request article;
  article.target = "/article/first";
  auto page = fetch(port, article);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<figure class=\"post__cover\">\n      <picture><source type=\"image/webp\""),
            std::string::npos)
      << page->body;
}

// The edit form sent back as a browser sends it, with `text` and
// `text_format` as given.
std::string editForm(const std::string& text, const std::string& format) {
  // is_active goes out twice, empty and then "on", as a hidden field followed by a ticked box
  // does. `format` is inserted without encoding, so it has to be a plain word; line breaks in
  // `text` are sent exactly as given.
  return "title=" + percentEncode("Руками") +
         "&url=hand&preview_text=&image=%2Fimg%2Fhand.png&publish_time=2024-05-08&is_active=&"
         "is_active=on&meta_description=&meta_keywords=&text_format=" +
         format + "&text=" + percentEncode(text);
}

TEST_F(WritingSite, StoredHtmlArticleSavesUnchanged) {
  // Read before the save, since the same query afterwards has to give this value.
  const std::string stored = db->scalar("SELECT text FROM article WHERE id = 2");
  Request edit;
  edit.target = "/admin/article/edit/2";
  edit.headers.emplace("Authorization", basicAuth("admin", "s3cret:pw"));
  auto page = fetch(port, edit);
  ASSERT_TRUE(page.has_value());
  const std::string opened = textareaValue(page->body);
  // Fatal, because saving a text that was already misread would prove nothing about the save.
  ASSERT_EQ(opened, stored);

  Response saved = post("/admin/article/edit/2", editForm(opened, "html"));
  // A redirect means the form was accepted; otherwise the failure report lists the form's field
  // messages.
  EXPECT_EQ(saved.status, 302) << errorsOf(saved.body);
  EXPECT_EQ(db->scalar("SELECT text FROM article WHERE id = 2"), stored);
  // CONCAT gives NULL as soon as one argument is NULL, so the missing source is turned into a word
  // first.
  EXPECT_EQ(db->scalar("SELECT CONCAT(text_format, '|', IFNULL(text_source, 'NULL')) FROM article WHERE id = 2"),
            "html|NULL");

  Request article;
  article.target = "/article/hand";
  auto shown = fetch(port, article);
  ASSERT_TRUE(shown.has_value());
  // The page shows the HTML as stored (code blocks get a tab stop on the page).
  for (const char* piece : {"<p>«Ёлки»&nbsp;— &lt;b&gt; &amp; 'кавычки' \"двойные\"</p>\r\n# не заголовок  \r\n",
                            "<code>a &lt; b\n\n  отступ</code></pre>\n<script>var a = 1 < 2;</script>"}) {
    // The pieces leave out the opening pre tag, so they match whatever the page adds there.
    EXPECT_NE(shown->body.find(piece), std::string::npos) << piece;
  }
}

TEST_F(WritingSite, MarkdownIsKeptAsWrittenAndShownAsHtml) {
  const std::string markdown = "## Итоги\n\n«Да» — это *да*.\n\n| Было | Стало |\n|---|---|\n| 1 | 2 |\n";
  Response saved = post("/admin/article/edit/2", editForm(markdown, "markdown"));
  EXPECT_EQ(saved.status, 302) << errorsOf(saved.body);
  EXPECT_EQ(db->scalar("SELECT text_format FROM article WHERE id = 2"), "markdown");
  // The source column keeps the Markdown byte for byte, while the text column below holds the HTML
  // made from it.
  EXPECT_EQ(db->scalar("SELECT text_source FROM article WHERE id = 2"), markdown);
  const std::string html = db->scalar("SELECT text FROM article WHERE id = 2");
  // The comparison stops at the opening table tag; how cells are laid out is not fixed here.
  EXPECT_TRUE(
      html.starts_with("<h2 id=\"itogi\">Итоги<a class=\"heading-anchor\" href=\"#itogi\" aria-label=\"Ссылка на этот "
                       "раздел\">#</a></h2>\n<p>«Да» — это <em>да</em>.</p>\n<table>"))
      << html;

  Request article;
  article.target = "/article/hand";
  auto shown = fetch(port, article);
  ASSERT_TRUE(shown.has_value());
  EXPECT_NE(shown->body.find(">Итоги<a class=\"heading-anchor\""), std::string::npos)
      << "the page cache was emptied by the save";

  // The form opens the Markdown as written, not its HTML.
  Request edit;
  edit.target = "/admin/article/edit/2";
  edit.headers.emplace("Authorization", basicAuth("admin", "s3cret:pw"));
  auto page = fetch(port, edit);
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(textareaValue(page->body), markdown);
  EXPECT_NE(page->body.find(R"(name="text_format" value="markdown" checked)"), std::string::npos);

  // Back to HTML: the HTML is stored as written and the source goes.
  saved = post("/admin/article/edit/2", editForm("<p>снова HTML</p>", "html"));
  EXPECT_EQ(saved.status, 302);
  // CONCAT_WS silently skips NULL arguments, so without IFNULL a cleared source would vanish from
  // the row instead of showing as NULL.
  EXPECT_EQ(
      db->scalar("SELECT CONCAT_WS('|', text_format, IFNULL(text_source, 'NULL'), text) FROM article WHERE id = 2"),
      "html|NULL|<p>снова HTML</p>");
}

TEST_F(WritingSite, NewArticleIsWrittenInMarkdownByDefault) {
  Request add;
  add.target = "/admin/article/add";
  add.headers.emplace("Authorization", basicAuth("admin", "s3cret:pw"));
  auto page = fetch(port, add);
  ASSERT_TRUE(page.has_value());
  // The opposite default from stored articles, which open as HTML when no format was given.
  EXPECT_NE(page->body.find(R"(name="text_format" value="markdown" checked)"), std::string::npos);
}

}  // namespace

namespace {

// A text-only note: no picture anywhere, and nothing that waits for one.
TEST_F(WritingSite, ArticleWithoutPictureIsStoredAndShownWithoutAFrame) {
  std::string form = editForm("<p>Заметка без картинки.</p>", "html");
  // Empties the image field of the ready-made form. If editForm ever spells that field
  // differently, find returns npos and replace throws, so the test cannot pass by accident.
  form.replace(form.find("image=%2Fimg%2Fhand.png"), std::string("image=%2Fimg%2Fhand.png").size(), "image=");
  Response saved = post("/admin/article/edit/2", form);
  ASSERT_EQ(saved.status, 302) << errorsOf(saved.body);
  // An empty field is stored as NULL, not as an empty string.
  EXPECT_EQ(db->scalar("SELECT IFNULL(image, 'NULL') FROM article WHERE id = 2"), "NULL");

  Request article;
  article.target = "/article/hand";
  auto shown = fetch(port, article);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->status, 200);
  EXPECT_NE(shown->body.find("Заметка без картинки."), std::string::npos);
  // Covers the figure, the Open Graph tag, the quoted JSON key and the large card type, each of
  // which would point to a picture that does not exist.
  for (const char* absent : {"post__cover", "og:image", "\"image\"", "summary_large_image"}) {
    EXPECT_EQ(shown->body.find(absent), std::string::npos) << absent;
  }
  Request feed;
  feed.target = "/feed.xml";
  // The feed also has to cope with an article whose image is NULL.
  auto atom = fetch(port, feed);
  ASSERT_TRUE(atom.has_value());
  EXPECT_EQ(atom->status, 200);
}

}  // namespace
