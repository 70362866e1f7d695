// Opening the database: the connection's flags and settings, and the schema with its
// additive migrations. There is no schema version: the same statements create a new
// file and bring an older one up to date, and running them again changes nothing.
#pragma once

#include <filesystem>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace velmora::db {

// Opens (creating when missing) the database file read-write with URI names and without
// SQLite's own mutex (DbHandle serialises every use), turns on foreign keys, the WAL
// journal and a busy time-out of 5000 ms, and runs create_schema. The file and its -wal
// and -shm companions are kept at mode 0600. An open failure reads
// "Failed to open SQLite database: <SQLite's message>"; others carry SQLite's message.
[[nodiscard]] Result<Connection> open_database(const std::filesystem::path& path);

// Every table and index, in two creation batches each followed by its list of column
// migrations (a failing migration is ignored), then the lookup indexes of the foreign
// keys. A failing statement of a creation batch stops it with that statement's error.
[[nodiscard]] Status create_schema(Connection& conn);

}  // namespace velmora::db
