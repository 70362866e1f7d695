#include "delivery/packaging.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/os_error.hpp"
#include "core/unique_fd.hpp"
#include "text/unicode.hpp"

namespace velmora::delivery {

namespace {

constexpr std::size_t kWriteChunk = 1 << 20;

std::string package_failure(std::string_view why) { return fmt::format("Paket oluşturulamadı: {}", why); }

// Every chosen file must be readable now: a missing one fails the package, by name.
Status check_readable(const std::vector<PackageFile>& files) {
  for (const PackageFile& f : files) {
    const int fd = open(f.source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    const bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int error_number = fd < 0 ? errno : EISDIR;
    if (fd >= 0) close(fd);
    if (!ok) return fail(package_failure(fmt::format("{} okunamadı ({})", f.name, io_error_text(error_number))));
  }
  return {};
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::size_t remove_unfinished_packages(const std::filesystem::path& folder) {
  std::error_code ec;
  std::size_t removed = 0;
  std::vector<std::filesystem::path> leftovers;
  for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = item.path().filename().string();
    const auto part = name.find(".zip.part");
    if (part == std::string::npos) continue;
    const std::string_view rest = std::string_view(name).substr(part + 9);
    if (rest.empty() || (rest.size() == 7 && rest.front() == '.')) leftovers.push_back(item.path());
  }
  for (const auto& p : leftovers)
    if (std::filesystem::remove(p, ec)) ++removed;
  return removed;
}

std::filesystem::path partial_path(const std::filesystem::path& target) {
  return std::filesystem::path(target.string() + ".part");
}

Result<std::uint64_t> build_zip_package(const std::vector<PackageFile>& files,
                                        const std::filesystem::path& target,
                                        const CancelCheck& cancelled,
                                        const ProgressReport& progress) {
  const std::filesystem::path part = partial_path(target);
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  std::filesystem::remove(part, ec);
  if (auto readable = check_readable(files); !readable) return std::unexpected(readable.error());

  const archive::ZipStream zip(files);
  UniqueFd out(open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out) return fail(package_failure(fmt::format("paket dosyası açılamadı ({})", io_error_text(errno))));
  auto abandon = [&](std::string why) -> Result<std::uint64_t> {
    out = UniqueFd();
    std::filesystem::remove(part, ec);
    return fail(package_failure(why));
  };

  archive::ZipStream::Reader reader(zip, cancelled);
  auto buffer = std::make_unique<char[]>(kWriteChunk);
  double reported = 0;
  for (;;) {
    const long n = reader.read(buffer.get(), kWriteChunk);
    if (n < 0) return abandon(reader.failure());
    if (n == 0) break;
    if (!write_all(out.get(), buffer.get(), static_cast<std::size_t>(n)))
      return abandon(fmt::format("paket yazılamadı ({})", io_error_text(errno)));
    const double done = zip.size() ? static_cast<double>(reader.position()) / static_cast<double>(zip.size()) : 1;
    if (progress && done - reported >= 0.01) {
      progress(done);
      reported = done;
    }
  }
  if (reader.position() != zip.size()) return abandon("dosyalar paketlenirken değişti");
  if (close(out.release()) != 0) return abandon(fmt::format("paket yazılamadı ({})", io_error_text(errno)));
  // Only a complete archive gets its real name.
  std::filesystem::rename(part, target, ec);
  if (ec) return abandon(fmt::format("paket adlandırılamadı ({})", io_error_text(ec.value())));
  if (progress) progress(1.0);
  return zip.size();
}

}  // namespace velmora::delivery
