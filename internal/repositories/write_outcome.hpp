#pragma once
// What became of a write the database carried out. The refusals are the
// owner's to mend (the form says so); a failure of the database itself is an
// error beside them, never one of these.

namespace repositories {

enum class WriteOutcome {
  stored,
  notFound,      // the row to change is not there; nothing was written
  addressTaken,  // another row has the address (its unique key); nothing was written
};

}  // namespace repositories
