#pragma once
// Brings a database's tables up to date with db/migrations.
//
// Every file of the folder that the table `schema_migration` does not list
// runs, in name order, one statement at a time on one connection, and is
// then recorded there. A database without that table but with the blog's
// tables (a site made from the old db/schema.sql) is taken to hold the
// first migration already: it is recorded, not run, so nothing is dropped.
// A named lock on the database keeps two processes (a cluster starting
// together, a `velbrook migrate` beside a running server) from applying the
// same files at once.
//
// The server applies pending migrations at start; `velbrook migrate` does
// only that. The tests prepare their databases through the same call.

#include <filesystem>

#include "base/error.hpp"
#include "mysql/pool.hpp"

namespace migrate {

// Blocks for as long as the statements take. One log line per migration
// applied. Fails with the file's name and the database's message at the
// first statement that fails; what the file did before that stays (the
// database commits DDL at once), so each file is written to complete when
// run again. Also fails for a .sql file whose name is not NNNN-name.sql, and,
// before anything runs, when `schema_migration` lists a migration the folder
// lacks: "the database was migrated by a newer version: <name>".
base::Status Apply(mysql::Pool& db, const std::filesystem::path& dir);

}  // namespace migrate
