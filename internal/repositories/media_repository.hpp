#pragma once
// The media repository over the shared connection pool: rows of `media`.

#include <memory>

#include "interfaces/imedia_repository.hpp"

namespace coherence {
class OwnRaises;
}

namespace mysql {
class Pool;
}

namespace repositories {

// The pool must outlive the repository. It holds no state of its own; share
// it between threads freely. Every call blocks on the database.
std::unique_ptr<interfaces::IMediaRepository> NewMediaRepository(mysql::Pool& db, coherence::OwnRaises& raises);

}  // namespace repositories
