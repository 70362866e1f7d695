// Reading a result row into fields by position: each field's type picks the strict
// column read (required text, optional text, optional integer), and the first column
// that does not fit fails the row with the database layer's message.
//
//   Status ok = read_columns(row, entry.id, entry.wedding_id, entry.created_at);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace velmora::wedding {

namespace detail {

template <class R, class T>
Status assign(R read, T& out) {
  if (!read) return std::unexpected(read.error());
  out = std::move(*read);
  return {};
}

inline Status read_column(const db::Statement& r, int i, std::string& out) { return assign(r.column_text(i), out); }
inline Status read_column(const db::Statement& r, int i, std::optional<std::string>& out) {
  return assign(r.column_opt_text(i), out);
}
inline Status read_column(const db::Statement& r, int i, std::optional<std::int64_t>& out) {
  return assign(r.column_opt_i64(i), out);
}

}  // namespace detail

// Reads columns 0, 1, 2, ... into the fields in order.
template <class... Fields>
Status read_columns(const db::Statement& row, Fields&... fields) {
  int index = 0;
  Status status;
  ((status = status ? detail::read_column(row, index++, fields) : status), ...);
  return status;
}

}  // namespace velmora::wedding
