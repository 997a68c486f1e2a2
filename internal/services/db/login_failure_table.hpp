#pragma once
// The site's failed admin logins in the table login_failure, so that every
// instance over the database counts them in one budget (see
// http::LoginFailureStore). Each count is one transaction that locks the
// address's row, run again when it clashes with another instance's.

#include <memory>

#include "http/login_failure_store.hpp"
#include "mysql/pool.hpp"

namespace db {

// The pool must outlive the store. Its calls run in the visitors' lane: a
// flood of guesses never takes the owner's reserve of connections.
std::shared_ptr<http::LoginFailureStore> NewLoginFailureTable(mysql::Pool& pool);

}  // namespace db
