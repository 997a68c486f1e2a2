#pragma once
// The picture repository over the shared connection pool: the rows of
// `media_picture`, the copies made of each uploaded cover.

#include <memory>

#include "interfaces/ipicture_repository.hpp"

namespace coherence {
class OwnRaises;
}

namespace mysql {
class Pool;
}

namespace repositories {

// The pool must outlive the repository. No state of its own; share it freely.
std::unique_ptr<interfaces::IPictureRepository> NewPictureRepository(mysql::Pool& db, coherence::OwnRaises& raises);

}  // namespace repositories
