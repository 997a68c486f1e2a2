#pragma once
// What a repository's lookup or write gave, as text, so that a case compares
// one value and a failure shows what came instead: "found", "nothing",
// "stored", "notFound", "addressTaken", or "error: <message>".

#include <optional>
#include <string>

#include "base/error.hpp"
#include "repositories/article_writer.hpp"
#include "repositories/write_outcome.hpp"

namespace repositories_test {

inline std::string outcome_text(repositories::WriteOutcome outcome) {
  switch (outcome) {
    case repositories::WriteOutcome::stored: return "stored";
    case repositories::WriteOutcome::notFound: return "notFound";
    case repositories::WriteOutcome::addressTaken: return "addressTaken";
  }
  return "?";
}

inline std::string outcome_text(const base::Result<repositories::WriteOutcome>& written) {
  return written ? outcome_text(*written) : "error: " + written.error().message;
}

inline std::string outcome_text(const base::Result<repositories::ArticleCreation>& created) {
  return created ? outcome_text(created->Outcome) : "error: " + created.error().message;
}

template <class T>
std::string outcome_text(const base::Result<std::optional<T>>& found) {
  if (!found) return "error: " + found.error().message;
  return *found ? "found" : "nothing";
}

}  // namespace repositories_test
