// Files: the contact file in a wedding's folder (read as ContactFile; written as an
// object assembled key by key, keys in ascending byte order) and the backup archive's
// manifest, written byte for byte in its six-line pretty form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/json.hpp"
#include "records/weddings.hpp"

namespace velmora::records {

inline constexpr std::size_t kContactFileMaxBytes = 1u << 20;
inline constexpr std::size_t kBackupManifestMaxBytes = 64u << 10;

// ---- Contact file

// Fourteen optional texts; both names of one item are kept as the file gives them.
struct ContactFile {
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> email_primary;
  std::optional<std::string> phone_primary;
  std::optional<std::string> bride;
  std::optional<std::string> bride_name;
  std::optional<std::string> groom;
  std::optional<std::string> groom_name;
  std::optional<std::string> venue;
  std::optional<std::string> date;
  std::optional<std::string> time;
  std::optional<std::string> project;
  std::optional<std::string> client;
  std::optional<std::string> location;

  bool operator==(const ContactFile&) const = default;
};

constexpr auto record_form(std::type_identity<ContactFile>) {
  using C = ContactFile;
  return form<C>("ContactFile", field("email", &C::email), field("phone", &C::phone),
                 field("email_primary", &C::email_primary), field("phone_primary", &C::phone_primary),
                 field("bride", &C::bride), field("bride_name", &C::bride_name), field("groom", &C::groom),
                 field("groom_name", &C::groom_name), field("venue", &C::venue), field("date", &C::date),
                 field("time", &C::time), field("project", &C::project), field("client", &C::client),
                 field("location", &C::location));
}

// Reads the whole text of a contact file (at most 1 MiB). A byte-order mark, an empty
// text or white space alone is not JSON and fails.
Result<ContactFile> contact_file_from_json(std::string_view text);

// Reads the contact file at `path`: only a regular file (a link to one counts) of at
// most 1 MiB is read; anything else fails like an unreadable file.
Result<ContactFile> read_contact_file(const std::filesystem::path& path);

// The text of the contact file written for a wedding: twelve keys in ascending byte
// order (bride, bride_name, date, email, email_primary, groom, groom_name, hall, phone,
// phone_primary, time, venue), pretty, no line break at the end.
std::string contact_json_text(const Wedding& wedding);

// ---- Backup manifest

struct BackupManifest {
  std::uint32_t version = 1;  // the archive format
  std::string app_version;
  std::string created_at;     // UTC, RFC 3339
  std::string platform = "linux";

  bool operator==(const BackupManifest&) const = default;
};

constexpr auto record_form(std::type_identity<BackupManifest>) {
  using B = BackupManifest;
  return form<B>("BackupManifest", field("version", &B::version), field("app_version", &B::app_version),
                 field("created_at", &B::created_at), field("platform", &B::platform));
}

// Six lines joined by "\n", no line break after the closing brace, UTF-8 without BOM.
std::string backup_manifest_to_json(const BackupManifest& manifest);

// Reads the archive entry "manifest.json" (at most 64 KiB).
Result<BackupManifest> backup_manifest_from_json(std::string_view bytes);

}  // namespace velmora::records
