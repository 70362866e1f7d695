// Interim view of the wedding record until the records layer provides it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::wedding {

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
  std::string status;
  std::string created_at;
  std::string updated_at;
  std::optional<std::int64_t> file_count;
  std::optional<std::int64_t> photo_count;
  std::optional<std::int64_t> video_count;
  std::optional<std::int64_t> total_size_bytes;
  bool operator==(const Wedding&) const = default;
};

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
  std::optional<std::string> folder_path;
  std::optional<std::string> folder_label;
};

struct WeddingMatch {
  Wedding wedding;
  double score = 0;
  bool operator==(const WeddingMatch&) const = default;
};

}  // namespace velmora::wedding
