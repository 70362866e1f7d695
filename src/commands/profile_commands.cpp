#include "commands/profile_commands.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "commands/json_out.hpp"
#include "core/replacing_file.hpp"
#include "core/utf8.hpp"
#include "db/settings.hpp"
#include "text/unicode.hpp"

namespace velmora::commands {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 5> avatar_extensions{"png", "jpg", "jpeg", "webp", "gif"};

Result<std::string> set_onboarding(const Call& call, std::string_view value) {
  auto db = call.lock_db();
  if (auto stored = db::set_setting(*db, "onboarding_complete", value); !stored)
    return std::unexpected(stored.error());
  return std::string(json_null);
}

// The lower-cased extension when it is one of the five pictures we keep, else none.
std::optional<std::string> avatar_extension(const fs::path& source) {
  std::string ext = source.extension().string();
  if (ext.size() < 2 || !is_valid_utf8(ext)) return std::nullopt;
  ext = text::to_lower(std::string_view(ext).substr(1));
  for (std::string_view known : avatar_extensions)
    if (ext == known) return ext;
  return std::nullopt;
}

// Deletes every avatar file in the data folder except `keep`; failures are dropped.
void remove_profile_images(const fs::path& data_dir, const fs::path& keep = {}) {
  for (std::string_view ext : avatar_extensions) {
    const fs::path file = data_dir / ("profile-avatar." + std::string(ext));
    if (file == keep) continue;
    std::error_code ec;
    fs::remove(file, ec);
  }
}

Status store_profile_image_path(db::Connection& conn, const std::string& path) {
  records::AppSettings settings = db::load_settings(conn);
  settings.profile_image_path = path;
  return db::store_settings(conn, settings);
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

}  // namespace

Result<std::string> is_onboarding_complete(const Call& call) {
  auto db = call.lock_db();
  return json_bool(db::get_setting(*db, "onboarding_complete") == "true");
}

Result<std::string> complete_onboarding(const Call& call) { return set_onboarding(call, "true"); }

Result<std::string> reset_onboarding(const Call& call) { return set_onboarding(call, "false"); }

// The new picture is copied beside its destination and renamed onto it while the setting
// is stored in the same transaction, so a failure at any step keeps the old picture and
// the old setting. Only then do the other avatar files go.
Result<std::string> set_profile_image(const Call& call) {
  const fs::path source(std::string(text::trim(call.text("sourcePath"))));
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return fail("Dosya bulunamadı");
  const auto ext = avatar_extension(source);
  if (!ext) return fail("Yalnızca PNG, JPG, WEBP veya GIF seçin");
  const fs::path destination = call.data_dir() / ("profile-avatar." + *ext);
  if (!destination.has_parent_path()) return fail("Profil klasörü oluşturulamadı");
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return fail(ec.message());
  const std::string stored_path = repair_utf8(destination.string());

  if (same_file(source, destination)) {
    auto db = call.lock_db();
    if (auto stored = store_profile_image_path(*db, stored_path); !stored)
      return std::unexpected(stored.error());
  } else {
    auto copy = ReplacingFile::create(destination);
    if (!copy) return std::unexpected(copy.error());
    fs::copy_file(source, copy->temp_path(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "profile picture %s: %s\n", source.c_str(), ec.message().c_str());
      return fail(os_error_description(ec.value()));
    }
    auto db = call.lock_db();
    auto saved = db::in_savepoint(*db, [&](db::Connection& conn) -> Status {
      if (auto stored = store_profile_image_path(conn, stored_path); !stored) return stored;
      return copy->commit();
    });
    if (!saved) return std::unexpected(saved.error());
  }
  remove_profile_images(call.data_dir(), destination);
  return json_text(stored_path);
}

Result<std::string> clear_profile_image(const Call& call) {
  remove_profile_images(call.data_dir());
  auto db = call.lock_db();
  if (auto stored = store_profile_image_path(*db, ""); !stored)
    return std::unexpected(stored.error());
  return std::string(json_null);
}

}  // namespace velmora::commands
