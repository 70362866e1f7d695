// Wedding records (projects, in the other workspace kinds) as they cross the command
// boundary: Wedding (written and read), CreateWeddingInput (read), WeddingMatch
// (written), and WeddingFolder, the row of `wedding_folders` (written).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.hpp"

namespace velmora::records {

struct Wedding {
  std::string id;
  std::string date;
  std::optional<std::string> time;
  std::string venue;
  std::optional<std::string> hall;
  std::optional<std::string> bride_name;
  std::optional<std::string> groom_name;
  std::string email_primary;
  std::string phone_primary;
  std::optional<std::string> email_secondary;
  std::optional<std::string> phone_secondary;
  std::string status;  // "pending", "indexed", "ready" or "delivered" as stored
  std::string created_at;
  std::string updated_at;
  // Figures of the wedding's file index; every loaded wedding carries all four.
  std::optional<std::int64_t> file_count;
  std::optional<std::int64_t> photo_count;
  std::optional<std::int64_t> video_count;
  std::optional<std::int64_t> total_size_bytes;

  bool operator==(const Wedding&) const = default;
};

constexpr auto record_form(std::type_identity<Wedding>) {
  using W = Wedding;
  return form<W>("Wedding", field("id", &W::id), field("date", &W::date), field("time", &W::time),
                 field("venue", &W::venue), field("hall", &W::hall), field("bride_name", &W::bride_name),
                 field("groom_name", &W::groom_name), field("email_primary", &W::email_primary),
                 field("phone_primary", &W::phone_primary), field("email_secondary", &W::email_secondary),
                 field("phone_secondary", &W::phone_secondary), field("status", &W::status),
                 field("created_at", &W::created_at), field("updated_at", &W::updated_at),
                 field("file_count", &W::file_count), field("photo_count", &W::photo_count),
                 field("video_count", &W::video_count), field("total_size_bytes", &W::total_size_bytes));
}

struct CreateWeddingInput {
  std::string date;
  std::optional<std::string> time;
  std::string venue;
  std::optional<std::string> hall;
  std::optional<std::string> bride_name;
  std::optional<std::string> groom_name;
  std::string email_primary;
  std::string phone_primary;
  std::optional<std::string> email_secondary;
  std::optional<std::string> phone_secondary;
  std::optional<std::string> folder_path;   // a first folder attached to the new wedding
  std::optional<std::string> folder_label;  // its label; absent: the repository's default

  bool operator==(const CreateWeddingInput&) const = default;
};

constexpr auto record_form(std::type_identity<CreateWeddingInput>) {
  using C = CreateWeddingInput;
  return form<C>("CreateWeddingInput", field("date", &C::date), field("time", &C::time), field("venue", &C::venue),
                 field("hall", &C::hall), field("bride_name", &C::bride_name), field("groom_name", &C::groom_name),
                 field("email_primary", &C::email_primary), field("phone_primary", &C::phone_primary),
                 field("email_secondary", &C::email_secondary), field("phone_secondary", &C::phone_secondary),
                 field("folder_path", &C::folder_path), field("folder_label", &C::folder_label));
}

// One hit of the wedding search.
struct WeddingMatch {
  Wedding wedding;
  double score = 0;

  bool operator==(const WeddingMatch&) const = default;
};

constexpr auto record_form(std::type_identity<WeddingMatch>) {
  return form<WeddingMatch>("WeddingMatch", field("wedding", &WeddingMatch::wedding),
                            field("score", &WeddingMatch::score));
}

// One row of `wedding_folders`.
struct WeddingFolder {
  std::string id;
  std::string wedding_id;
  std::string path;
  std::optional<std::string> label;
  std::optional<std::string> last_scan;  // time the folder was last indexed
  bool accessible = true;                // stored as 1 or 0, written as true or false

  bool operator==(const WeddingFolder&) const = default;
};

constexpr auto record_form(std::type_identity<WeddingFolder>) {
  using F = WeddingFolder;
  return form<F>("WeddingFolder", field("id", &F::id), field("wedding_id", &F::wedding_id), field("path", &F::path),
                 field("label", &F::label), field("last_scan", &F::last_scan), field("accessible", &F::accessible));
}

// Compact JSON of one record; a list of them is to_json(list) ("[]" when empty).
std::string wedding_to_json(const Wedding& wedding);
std::string wedding_match_to_json(const WeddingMatch& match);
std::string wedding_folder_to_json(const WeddingFolder& folder);

// Readers of the command arguments `wedding` (update_wedding) and `input` (create_wedding).
Result<Wedding> wedding_from_json(const Json& value);
Result<CreateWeddingInput> create_wedding_input_from_json(const Json& value);

}  // namespace velmora::records
