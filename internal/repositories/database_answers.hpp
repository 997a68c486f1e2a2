#pragma once
// The one place that reads the database's answers that are not failures of
// the site: a single-row read that matched nothing, and a write that a unique
// key refused. The only unique keys a write can meet are addresses
// (article.url, tag.url), so a refused key is a taken address.

#include <optional>
#include <utility>

#include "base/error.hpp"
#include "mysql/error.hpp"
#include "repositories/write_outcome.hpp"

namespace repositories {

// A single-row read as a lookup: the row, nothing when no row matched, or
// the read's error.
template <class T>
base::Result<std::optional<T>> Found(base::Result<T> read) {
  if (read) return std::optional<T>(std::move(*read));
  if (read.error() == mysql::kNoRows) return std::optional<T>();
  return base::fail(read.error());
}

// The outcome of a write from its status: stored, a row it needed that was
// not there (a single-row read inside it matched nothing), an address taken,
// or the error.
inline base::Result<WriteOutcome> OutcomeOf(const base::Status& written) {
  if (written) return WriteOutcome::stored;
  if (written.error() == mysql::kNoRows) return WriteOutcome::notFound;
  if (mysql::kindOf(written.error()) == mysql::ErrorKind::duplicateKey) return WriteOutcome::addressTaken;
  return base::fail(written.error());
}

}  // namespace repositories
