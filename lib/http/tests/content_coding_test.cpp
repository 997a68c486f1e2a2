// Content codings: the Accept-Encoding negotiation as a table, and the
// compressed answers a server sends for it.

#include "content_coding.hpp"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "http/server.hpp"
#include "raw_client.hpp"

namespace http {
namespace {

using detail::chooseCoding;
using detail::ContentCoding;
using testing::Request;
using testing::RoundTrip;

// Checks which coding is picked for an Accept-Encoding header, which content types count as
// compressible, and what a running server then sends. Parameterized cases call chooseCoding
// directly, and a round trip runs the compressor's output through the zlib and Brotli decoders.
// The fixture then serves one large text as a dynamic page, a kept body and a static file, so
// answers from different routes can be compared with the same original. Gunzip and Unbrotli serve
// both the direct and the server tests.
struct NegotiationCase {
  const char* name;
  std::string_view header;
  // Empty when the header rules out identity and leaves no other coding to send; kIdentity instead
  // means the body may go out unchanged.
  std::optional<ContentCoding> expected;
};

class Negotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(Negotiation, ChoosesTheCodingTheClientPrefers) {
  EXPECT_EQ(chooseCoding(GetParam().header), GetParam().expected) << GetParam().header;
}

constexpr auto kIdentity = ContentCoding::identity;
constexpr auto kGzip = ContentCoding::gzip;
constexpr auto kBr = ContentCoding::br;

// A missing weight counts as 1 and equal weights go to br. Identity that isn't named ranks below a
// named coding, so "gzip;q=0.001" still gives gzip, while "gzip;q=0.5, identity" gives identity by
// 1 to 0.5. "*;q=0" refuses identity too unless it is named. A malformed weight refuses its coding
// instead of being clamped: with "br;q=1.5, gzip;q=0.1" br drops out and gzip wins at 0.1. The
// lambda turns each name into a test name suffix, so names must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    AcceptEncoding, Negotiation,
    ::testing::Values(NegotiationCase{"Absent", "", kIdentity}, NegotiationCase{"OnlyGzip", "gzip", kGzip},
                      NegotiationCase{"BrowsersUsual", "gzip, deflate, br", kBr},
                      NegotiationCase{"BrowsersWithZstd", "gzip, deflate, br, zstd", kBr},
                      NegotiationCase{"OnlyUnknownCodings", "deflate, zstd", kIdentity},
                      NegotiationCase{"HigherQualityWins", "br;q=0.5, gzip;q=0.9", kGzip},
                      NegotiationCase{"TieGoesToBr", "gzip;q=0.8, br;q=0.8", kBr},
                      NegotiationCase{"IdentityPreferredByWeight", "gzip;q=0.5, identity", kIdentity},
                      NegotiationCase{"IdentityBelowNamedCodings", "gzip;q=0.001", kGzip},
                      NegotiationCase{"RefusedCodingIsNotSent", "br;q=0, gzip", kGzip},
                      NegotiationCase{"AllCodingsRefused", "gzip;q=0, br;q=0", kIdentity},
                      NegotiationCase{"IdentityRefusedTakesACoding", "identity;q=0, gzip", kGzip},
                      NegotiationCase{"NothingAcceptable", "identity;q=0", std::nullopt},
                      NegotiationCase{"StarCoversUnnamed", "*", kBr},
                      NegotiationCase{"StarRefusedButGzipNamed", "gzip, *;q=0", kGzip},
                      NegotiationCase{"StarDoesNotLiftANamedRefusal", "br;q=0, *", kGzip},
                      NegotiationCase{"StarRefusedRefusesIdentity", "*;q=0", std::nullopt},
                      NegotiationCase{"StarRefusedIdentityNamed", "*;q=0, identity", kIdentity},
                      NegotiationCase{"CaseAndSpaces", "  GZIP ; Q = 1 ,BR;q=0.2", kGzip},
                      NegotiationCase{"XGzipAlias", "x-gzip", kGzip},
                      NegotiationCase{"ThreeDecimals", "br;q=0.001, gzip;q=0.002", kGzip},
                      NegotiationCase{"MalformedQualityRefuses", "br;q=abc, gzip", kGzip},
                      NegotiationCase{"QualityAboveOneRefuses", "br;q=1.5, gzip;q=0.1", kGzip},
                      NegotiationCase{"TooManyDecimalsRefuses", "br;q=0.0001, gzip", kGzip},
                      NegotiationCase{"OtherParametersIgnored", "br;level=3;q=0.9, gzip;q=0.5", kBr},
                      NegotiationCase{"EmptyElements", ",, gzip ,", kGzip}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompressibleTypes, TextKindsYesImagesAndFontsNo) {
  // Parameters after the semicolon and letter case must not affect the match.
  for (std::string_view type :
       {"text/html; charset=utf-8", "text/css; charset=utf-8", "text/javascript", "application/javascript",
        "image/svg+xml", "text/xml; charset=utf-8", "application/json", "application/rss+xml", "application/atom+xml",
        "application/manifest+json", "TEXT/HTML"}) {
    EXPECT_TRUE(detail::isCompressibleType(type)) << type;
  }
  // Plain text is on the refused side, so a test that needs a compressed answer can't use
  // text/plain. An absent type is refused as well.
  for (std::string_view type : {"", "image/png", "image/jpeg", "image/webp", "font/woff2", "application/pdf",
                                "application/wasm", "application/octet-stream", "text/plain; charset=utf-8"}) {
    EXPECT_FALSE(detail::isCompressibleType(type)) << type;
  }
}

std::string Gunzip(std::string_view data) {
  z_stream stream{};
  // 15 is the largest window and adding 16 makes zlib accept a gzip wrapper only, so a bare zlib
  // or raw deflate stream fails here.
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // With Z_FINISH the whole stream must decode in one call, so Z_STREAM_END also proves that the
  // data is complete and that the result fits the 1 MiB buffer.
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

std::string Unbrotli(std::string_view data) {
  std::string out(1 << 20, '\0');
  // Goes in as the buffer's capacity and comes back as the decoded length, which the resize below
  // relies on.
  std::size_t size = out.size();
  EXPECT_EQ(BrotliDecoderDecompress(data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(size);
  return out;
}

TEST(Compress, RoundTripsThroughTheDecoders) {
  std::string page;
  // The near-identical lines make about 26 KB, repetitive enough for the size bounds below; those
  // bounds need not hold for other input.
  for (int i = 0; i < 500; ++i) page += "<li class=\"article\">статья номер " + std::to_string(i) + "</li>\n";
  const auto gzip = detail::compress(kGzip, page);
  const auto br = detail::compress(kBr, page);
  // Stops the test before either result is dereferenced.
  ASSERT_TRUE(gzip && br);
  EXPECT_LT(gzip->size(), page.size() / 3);
  EXPECT_LT(br->size(), gzip->size());
  EXPECT_EQ(Gunzip(*gzip), page);
  EXPECT_EQ(Unbrotli(*br), page);
}

// A server with a dynamic page, a kept page and static files of each kind.
class CompressedAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    // About 15 KB, large enough to be compressed and well within the decoders' 1 MiB buffers.
    for (int i = 0; i < 200; ++i) big += "<p>Заметки о программировании, строка " + std::to_string(i) + "</p>\n";
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    dir = std::filesystem::temp_directory_path() / ("http-coding-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // the server starts.
    std::ofstream(dir / "site.css", std::ios::binary) << big;
    std::ofstream(dir / "small.css", std::ios::binary) << "body{}";
    // After the PNG signature comes the same text that shrinks well as CSS, so leaving this file
    // alone can't be explained by poor compression.
    std::ofstream(dir / "photo.png", std::ios::binary) << "\x89PNG\r\n\x1A\n" + big;

    server = std::make_unique<Server>(ServerSettings{});
    server->get("/dynamic", [this](RequestContext& ctx) -> base::Status {
      ctx.send(big, "text/html; charset=utf-8");
      return {};
    });
    kept = KeptBody::make(big, "text/html; charset=utf-8");
    server->get("/kept", [this](RequestContext& ctx) -> base::Status {
      ctx.sendKept(kept);
      return {};
    });
    server->head("/kept", [this](RequestContext& ctx) -> base::Status {
      ctx.sendKept(kept);
      return {};
    });
    server->staticFiles("/", dir.string());
    // Port 0 lets the system pick a free port, and the requests use the one returned.
    port = *server->start("127.0.0.1:0");
  }
  void TearDown() override {
    // The server goes first because its handlers use the fixture's members and its static files
    // live in the directory removed next.
    server.reset();
    std::filesystem::remove_all(dir);
  }

  std::string big;
  std::filesystem::path dir;
  std::shared_ptr<const KeptBody> kept;
  std::unique_ptr<Server> server;
  unsigned short port = 0;
};

TEST_F(CompressedAnswers, EachCompressibleAnswerInTheAcceptedCoding) {
  for (std::string target : {"/dynamic", "/kept", "/site.css"}) {
    const auto plain = RoundTrip(port, Request("GET", target));
    ASSERT_TRUE(plain) << target;
    EXPECT_EQ(plain->body, big) << target;
    EXPECT_FALSE(plain->has("Content-Encoding")) << target;
    // The uncompressed answer needs Vary too, or a cache could hand it to clients that asked for
    // another coding.
    EXPECT_EQ(plain->header("Vary"), "Accept-Encoding") << target;

    const auto gzip = RoundTrip(port, Request("GET", target, "Accept-Encoding: gzip\r\n"));
    ASSERT_TRUE(gzip) << target;
    EXPECT_EQ(gzip->header("Content-Encoding"), "gzip") << target;
    EXPECT_EQ(gzip->header("Vary"), "Accept-Encoding") << target;
    EXPECT_EQ(Gunzip(gzip->body), big) << target;

    const auto br = RoundTrip(port, Request("GET", target, "Accept-Encoding: gzip, deflate, br\r\n"));
    ASSERT_TRUE(br) << target;
    EXPECT_EQ(br->header("Content-Encoding"), "br") << target;
    EXPECT_EQ(br->header("Vary"), "Accept-Encoding") << target;
    EXPECT_EQ(Unbrotli(br->body), big) << target;
    // The length must be that of the compressed bytes, not of the original text.
    EXPECT_EQ(br->header("Content-Length"), std::to_string(br->body.size())) << target;
  }
}

TEST_F(CompressedAnswers, RevalidatedStaticFileTellsThatItVaries) {
  const auto first = RoundTrip(port, Request("GET", "/site.css", "Accept-Encoding: gzip\r\n"));
  ASSERT_TRUE(first);
  // Sending back the server's own Last-Modified value makes the file count as unchanged, so a 304
  // is due.
  const auto again = RoundTrip(
      port, Request("GET", "/site.css",
                    "Accept-Encoding: gzip\r\nIf-Modified-Since: " + first->header("Last-Modified") + "\r\n"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304);
  EXPECT_EQ(again->header("Vary"), "Accept-Encoding");
}

TEST_F(CompressedAnswers, KeptCopyIsMadeOnceAndHeadTellsItsLength) {
  const auto first = RoundTrip(port, Request("GET", "/kept", "Accept-Encoding: br\r\n"));
  const auto second = RoundTrip(port, Request("GET", "/kept", "Accept-Encoding: br\r\n"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->body, second->body);
  // The copy lives with the body: the very bytes the server sent.
  const std::string* copy = kept->encoded(static_cast<int>(kBr), nullptr);
  // The lookup must find the br copy that the requests above caused to be made.
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(*copy, first->body);
  const auto head = RoundTrip(port, Request("HEAD", "/kept", "Accept-Encoding: br\r\n"), true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->header("Content-Encoding"), "br");
  // HEAD has no body to measure, so its length is compared with that of the compressed GET answer.
  EXPECT_EQ(head->header("Content-Length"), std::to_string(first->body.size()));
}

TEST_F(CompressedAnswers, SmallAndPrecompressedBodiesGoAsTheyAre) {
  for (std::string target : {"/small.css", "/photo.png"}) {
    const auto got = RoundTrip(port, Request("GET", target, "Accept-Encoding: gzip, br\r\n"));
    ASSERT_TRUE(got) << target;
    EXPECT_FALSE(got->has("Content-Encoding")) << target;
    // These answers are the same whatever the client accepts, so Vary would only split caches
    // needlessly.
    EXPECT_FALSE(got->has("Vary")) << target;
  }
}

TEST_F(CompressedAnswers, ClientRefusingEveryCodingGetsThePageAsItIs) {
  // chooseCoding finds nothing acceptable for this header, yet the server answers 200 with the
  // plain page instead of an error.
  const auto got = RoundTrip(port, Request("GET", "/kept", "Accept-Encoding: identity;q=0\r\n"));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_FALSE(got->has("Content-Encoding"));
  EXPECT_EQ(got->body, big);
}

}  // namespace
}  // namespace http
