#include "core/replacing_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "core/ids.hpp"

namespace velmora {

namespace {

namespace fs = std::filesystem;

// The failure of one step: the Turkish description for the user, the system's own
// text on stderr.
std::unexpected<Error> os_failure(std::string_view step, const fs::path& path, int error) {
  std::fprintf(stderr, "%.*s %s: %s\n", static_cast<int>(step.size()), step.data(), path.c_str(),
               std::strerror(error));
  return fail(os_error_description(error));
}

}  // namespace

std::string os_error_description(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return "Klasör bulunamadı";
    case EACCES:
    case EPERM: return "Erişim izni yok";
    case ENOSPC:
    case EDQUOT: return "Diskte yer kalmadı";
    case EROFS: return "Disk yalnızca okunabilir";
    case EISDIR: return "Hedef bir klasör";
    case ENAMETOOLONG: return "Dosya adı çok uzun";
    case EIO: return "Disk okuma/yazma hatası";
    case EEXIST: return "Dosya zaten var";
    case EFBIG: return "Dosya boyutu sınırı aşıldı";
    default: return fmt::format("Dosya sistemi hatası (kod {})", error);
  }
}

Result<ReplacingFile> ReplacingFile::create(const fs::path& target) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path temp = folder / ("." + target.filename().string() + "." + new_uuid_v4() + ".tmp");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return os_failure("create", temp, errno);
  return ReplacingFile(target, std::move(temp), fd);
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      committed_(std::exchange(other.committed_, true)) {}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() noexcept {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!committed_) {
    ::unlink(temp_.c_str());
    committed_ = true;
  }
}

Status ReplacingFile::write(std::string_view bytes) {
  if (fd_ < 0) return os_failure("write", temp_, EBADF);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return os_failure("write", temp_, n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status ReplacingFile::commit() {
  if (fd_ < 0) return os_failure("commit", temp_, EBADF);
  if (::fsync(fd_) != 0) return os_failure("fsync", temp_, errno);
  if (::close(std::exchange(fd_, -1)) != 0) return os_failure("close", temp_, errno);
  if (::rename(temp_.c_str(), target_.c_str()) != 0) return os_failure("rename", target_, errno);
  committed_ = true;
  return {};
}

Status replace_file_content(const fs::path& target, std::string_view content) {
  auto file = ReplacingFile::create(target);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write(content); !written) return written;
  return file->commit();
}

}  // namespace velmora
