#include "delivery/packaging.hpp"

#include <fmt/format.h>
#include <zip.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>
#include <unordered_set>
#include <system_error>

#include "text/unicode.hpp"

namespace velmora::delivery {

namespace {

struct Callbacks {
  const CancelCheck* cancelled;
  const ProgressReport* progress;
};

int on_cancel(zip_t*, void* user) {
  const auto& cb = *static_cast<Callbacks*>(user);
  return (*cb.cancelled && (*cb.cancelled)()) ? 1 : 0;
}

void on_progress(zip_t*, double done, void* user) {
  const auto& cb = *static_cast<Callbacks*>(user);
  if (*cb.progress) (*cb.progress)(done);
}

std::string zip_failure(zip_error_t* error) {
  return fmt::format("Paket oluşturulamadı: {}", zip_error_strerror(error));
}

}  // namespace

std::filesystem::path partial_path(const std::filesystem::path& target) {
  return std::filesystem::path(target.string() + ".part");
}

std::vector<std::string> flat_entry_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::unordered_set<std::string> taken;               // lower-cased
  std::unordered_map<std::string, int> next_number;    // per lower-cased name
  out.reserve(names.size());
  for (const std::string& original : names) {
    std::string name = original.empty() ? "dosya" : original;
    for (char& c : name)
      if (c == '/' || c == '\\') c = '_';
    if (name == "." || name == "..") name = "_";
    std::string candidate = name;
    const std::string key = text::to_lower(name);
    if (taken.contains(key)) {
      const auto dot = name.rfind('.');
      const bool has_ext = dot != std::string::npos && dot > 0;
      const std::string stem = has_ext ? name.substr(0, dot) : name;
      const std::string ext = has_ext ? name.substr(dot) : "";
      int& n = next_number.try_emplace(key, 2).first->second;
      do {
        candidate = fmt::format("{} ({}){}", stem, n++, ext);
      } while (taken.contains(text::to_lower(candidate)));
    }
    taken.insert(text::to_lower(candidate));
    out.push_back(std::move(candidate));
  }
  return out;
}

Result<std::uint64_t> build_zip_package(const std::vector<PackageFile>& files,
                                        const std::filesystem::path& target,
                                        const CancelCheck& cancelled,
                                        const ProgressReport& progress) {
  const std::filesystem::path part = partial_path(target);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  std::filesystem::remove(part, ec);

  int error_code = 0;
  zip_t* archive = zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    std::string text = zip_failure(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  auto abandon = [&](std::string text) -> Result<std::uint64_t> {
    zip_discard(archive);
    std::filesystem::remove(part, ec);
    return fail(std::move(text));
  };

  std::vector<std::string> names;
  names.reserve(files.size());
  for (const PackageFile& f : files) names.push_back(f.name);
  names = flat_entry_names(names);

  for (std::size_t i = 0; i < files.size(); ++i) {
    // libzip opens its sources only while it writes; look first, to name the file.
    if (const int fd = open(files[i].source.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      close(fd);
    } else {
      return abandon(fmt::format("Paket oluşturulamadı: {} okunamadı ({})", files[i].name,
                                 std::generic_category().message(errno)));
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(files[i].source.c_str(), 0, -1, &error);
    if (!source) {
      std::string text = fmt::format("Paket oluşturulamadı: {} okunamadı ({})",
                                     files[i].name, zip_error_strerror(&error));
      zip_error_fini(&error);
      return abandon(std::move(text));
    }
    const zip_int64_t index =
        zip_file_add(archive, names[i].c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      return abandon(zip_failure(zip_get_error(archive)));
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }

  Callbacks callbacks{&cancelled, &progress};
  zip_register_cancel_callback_with_state(archive, on_cancel, nullptr, &callbacks);
  if (progress) zip_register_progress_callback_with_state(archive, 0.01, on_progress, nullptr, &callbacks);
  if (zip_close(archive) != 0) {
    const bool stopped = cancelled && cancelled();
    return abandon(stopped ? std::string("Paket oluşturulamadı: işlem durduruldu")
                           : zip_failure(zip_get_error(archive)));
  }
  // zip_close wrote "<part>" in full; only now does the package get its real name.
  const auto size = std::filesystem::file_size(part, ec);
  if (ec) return fail(fmt::format("Paket oluşturulamadı: {}", ec.message()));
  std::filesystem::rename(part, target, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    return fail(fmt::format("Paket oluşturulamadı: {}", ec.message()));
  }
  return size;
}

}  // namespace velmora::delivery
