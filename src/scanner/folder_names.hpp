// What a project folder's name says: its date, a venue or title and up to two names,
// read from the five ways studios write them (a date in front with underscores, a
// Turkish month word between day and year, an ISO date in front, a dotted day-month-
// year, a date anywhere), plus the folder names that are never imported. Pure functions
// of their text; only a date found in free text may take the clock's current year.
// Every date answered is a real calendar day in the form "%Y-%m-%d".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"

namespace velmora::scanner {

inline constexpr std::string_view kDefaultVenue = "Düğün";

struct ParsedFolderName {
  std::string date;
  std::string venue;
  std::optional<std::string> bride_name;
  std::optional<std::string> groom_name;

  bool operator==(const ParsedFolderName&) const = default;
};

struct DatedFolderName {
  std::string date;
  std::string label;

  bool operator==(const DatedFolderName&) const = default;
};

[[nodiscard]] std::optional<ParsedFolderName> parse_folder_name(std::string_view name,
                                                                const Clock& clock = system_clock());

// "YYYY_MM_DD" in front (years 2020 to 2035) and the rest as the label.
[[nodiscard]] std::optional<DatedFolderName> parse_dated_folder_name(std::string_view name);

// The venue and names in the text that follows a date; the date passes through.
[[nodiscard]] ParsedFolderName parse_couple_names(std::string_view date, std::string_view text);

// A date found anywhere in a folder name, or none.
[[nodiscard]] std::optional<std::string> date_from_folder_text(std::string_view name,
                                                               const Clock& clock = system_clock());

// True when the name, in its Turkish fold, holds a Turkish month word anywhere ("Martin"
// holds "mart", «NİSAN» is "nisan").
[[nodiscard]] bool contains_month_word(std::string_view name);

// Hidden names and "__MACOSX", "Thumbs.db", "node_modules" in any letter case.
[[nodiscard]] bool is_ignored_folder_name(std::string_view name);

// Exactly four ASCII digits.
[[nodiscard]] bool is_year_folder_name(std::string_view name);

}  // namespace velmora::scanner
