#pragma once
// The article repository over the shared connection pool. It only reads;
// article_writer.hpp beside it holds every write.

#include <memory>

#include "interfaces/iarticle_repository.hpp"

namespace mysql {
class Pool;
}

namespace repositories {

// The pool must outlive the repository. The repository holds no state of its
// own; share it between threads freely. Every call blocks on the database.
std::unique_ptr<interfaces::IArticleRepository> NewArticleRepository(mysql::Pool& db);

}  // namespace repositories
