#pragma once
// Every write of articles and their tag links, beside the article
// repository, which only reads. Prepared statements only; each operation is
// one transaction on one connection of the shared pool.

#include <memory>

#include "interfaces/iarticle_writer.hpp"

namespace coherence {
class OwnRaises;
}

namespace mysql {
class Pool;
}

namespace repositories {

// The pool must outlive the writer. No state of its own; share it freely.
std::unique_ptr<interfaces::IArticleWriter> NewArticleWriter(mysql::Pool& db, coherence::OwnRaises& raises);

}  // namespace repositories
