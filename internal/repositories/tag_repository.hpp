#pragma once
// The tag repository over the shared connection pool: reads tags and links,
// and is the one place that writes (rows of `tag` only).

#include <memory>

#include "interfaces/itag_repository.hpp"

namespace coherence {
class OwnRaises;
}

namespace mysql {
class Pool;
}

namespace repositories {

// The pool must outlive the repository. The repository holds no state of its
// own; share it between threads freely. Every call blocks on the database.
std::unique_ptr<interfaces::ITagRepository> NewTagRepository(mysql::Pool& db, coherence::OwnRaises& raises);

}  // namespace repositories
