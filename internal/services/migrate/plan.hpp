#pragma once
// Which schema migrations a database still needs: the pure half of
// migrate::Apply, with no files and no database.
//
// A migration is a file db/migrations/NNNN-name.sql (four digits, "-", a name
// of ASCII letters, digits, "-" and "_"). Helpers take numbers from ranges of
// their own and their files land in any order, so "pending" means every file
// not yet recorded as applied, whatever its number, applied in name order.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace migrate {

// The first migration: the tables as a live site made from the old
// db/schema.sql already has them.
inline constexpr std::string_view kBaseline = "0001-schema.sql";

bool IsMigrationName(std::string_view fileName);

// The names of `files` that `applied` does not hold, in name order. A name
// recorded as applied that `files` lacks is not looked at (see Unknown).
std::vector<std::string> Pending(std::vector<std::string> files, const std::set<std::string>& applied);

// The names `applied` holds that `files` lacks, in name order: migrations of a
// newer version of the server (or of a file since removed), which this
// version must not run against.
std::vector<std::string> Unknown(const std::vector<std::string>& files, const std::set<std::string>& applied);

}  // namespace migrate
