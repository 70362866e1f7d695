// The wedding repository: the one place where rows of `weddings` are read and written,
// each wedding read with the figures of its indexed files. Every operation takes the
// connection its caller holds under the DbHandle lock and never locks by itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/db_handle.hpp"
#include "db/sqlite.hpp"
#include "wedding/record.hpp"

namespace velmora::wedding {

// The label of a first folder created without one.
inline constexpr std::string_view kDefaultFolderLabel = "Ana klasör";

// Maps one row of the 18 columns (14 of `weddings`, then the four figures) to a Wedding.
[[nodiscard]] Result<Wedding> map_wedding_row(const db::Statement& row);

// The wedding with that id; an unknown id fails with "Query returned no rows".
[[nodiscard]] Result<Wedding> fetch_wedding(db::Connection& conn, std::string_view id);

// Every wedding (only those of exactly `status` when given), newest date first; weddings
// of one date in id order. One row that cannot be read fails the whole list.
[[nodiscard]] Result<std::vector<Wedding>> query_weddings(db::Connection& conn,
                                                           const std::optional<std::string>& status = std::nullopt);

// Creates the wedding (status "pending", both phones normalised) and, when the input
// names a folder path, its first folder, all in one savepoint; returns it as stored.
[[nodiscard]] Result<Wedding> create_wedding_record(db::Connection& conn, CreateWeddingInput input,
                                                    const Clock& clock = system_clock());

// Overwrites the stored fields of the wedding with the record's id (both phones
// normalised, absent optional fields cleared) and returns it as stored.
[[nodiscard]] Result<Wedding> update_wedding_record(db::Connection& conn, const Wedding& wedding,
                                                    const Clock& clock = system_clock());

// Deletes the wedding with its file index, folders, message sessions and their
// messages, and deliveries, in one savepoint. An unknown id changes nothing.
[[nodiscard]] Status delete_wedding_cascade(db::Connection& conn, std::string_view id);

// Deletes the wedding's file index rows a slice of `slice_rows` at a time, each slice in a
// savepoint of its own under the lock, which is let go in between: a wedding of 100,000
// files would otherwise hold the lock for a second or more (a slice takes some 25 ms). The index rows are what a
// re-index writes again; the wedding itself then goes with delete_wedding_cascade.
[[nodiscard]] Status delete_wedding_files_in_slices(db::DbHandle& db, std::string_view id,
                                                    std::size_t slice_rows = 2'500);

[[nodiscard]] Status set_wedding_status(db::Connection& conn, std::string_view id, std::string_view status,
                                        const Clock& clock = system_clock());

// For the matcher, which scores the whole register but keeps few: every wedding in the
// order of query_weddings with only the fields it compares (id, date, venue, hall and
// the couple's names; nothing of the file index), and the kept ones read again whole,
// figures included, as fetch_wedding reads them.
[[nodiscard]] Result<std::vector<MatchFields>> query_weddings_for_matching(db::Connection& conn);
[[nodiscard]] Result<std::vector<Wedding>> fetch_weddings(db::Connection& conn, const std::vector<std::string_view>& ids);

}  // namespace velmora::wedding
