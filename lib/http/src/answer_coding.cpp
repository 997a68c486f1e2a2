#include "answer_coding.hpp"

#include "content_coding.hpp"

namespace http::detail {
namespace {

bool statusHasNoBody(int status) { return status < 200 || status == 204 || status == 304; }

// The coding's copy of the body: the kept one when there is room for it,
// otherwise one made for this request. nullptr when compression failed.
const std::string* encodedCopy(const ResponseData& response, ContentCoding coding,
                               const std::shared_ptr<CodingBudget>& budget, std::string& scratch) {
  if (response.kept) {
    if (const std::string* kept = response.kept->encoded(static_cast<int>(coding), budget)) return kept;
  }
  std::optional<std::string> compressed = compress(coding, response.bodyView());
  if (!compressed) return nullptr;
  scratch = std::move(*compressed);
  return &scratch;
}

}  // namespace

std::string_view encodeAnswer(Exchange& exchange, const std::shared_ptr<CodingBudget>& budget, std::string& scratch) {
  ResponseData& response = exchange.response();
  const std::string_view body = response.bodyView();
  if (statusHasNoBody(response.status)) return body;
  // A handler that encoded its body itself has the last word.
  if (!exchange.responseHeader("Content-Encoding").empty()) return body;
  if (!mayBeCompressed(exchange.responseHeader("Content-Type"), body.size())) return body;

  addVary(exchange, "Accept-Encoding");
  // A client that refuses every coding still gets the page: as it is.
  const ContentCoding coding = chooseCoding(exchange.header("Accept-Encoding")).value_or(ContentCoding::identity);
  if (coding == ContentCoding::identity) return body;
  const std::string* encoded = encodedCopy(response, coding, budget, scratch);
  if (encoded == nullptr) return body;
  exchange.setHeader("Content-Encoding", codingToken(coding));
  return *encoded;
}

}  // namespace http::detail
