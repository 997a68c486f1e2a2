#pragma once
// The content coding of an answer, settled once the request chain is done:
// a compressible body of at least kMinCompressedSize bytes goes out in the
// coding the client prefers (gzip or br), with "Content-Encoding" and
// "Vary: Accept-Encoding"; everything else goes out as it is. A kept body's
// compressed copy is made once and shared (KeptBody); any other body is
// compressed for its own request. A client that sends no Accept-Encoding
// gets the body unchanged.

#include <memory>
#include <string>
#include <string_view>

#include "coding_budget.hpp"
#include "exchange.hpp"

namespace http::detail {

// Sets the coding headers on the exchange's answer and returns the body to
// send (its length is the Content-Length). A body compressed for this request
// alone is held in `scratch`, which must outlive the write.
std::string_view encodeAnswer(Exchange& exchange, const std::shared_ptr<CodingBudget>& budget, std::string& scratch);

}  // namespace http::detail
