#include "records/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace velmora::records {

namespace {

struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string os_message(int error) { return std::system_category().message(error); }

// The content of a regular file, read up to one byte past `max_bytes`.
Result<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Non-blocking, so that a FIFO in the folder cannot hold the import.
  const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) return fail(os_message(errno));
  struct stat info {};
  if (::fstat(file.fd, &info) != 0) return fail(os_message(errno));
  if (!S_ISREG(info.st_mode)) return fail("Normal bir dosya değil");
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_message(errno));
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    if (content.size() > max_bytes) break;  // enough for the reader to refuse it as too large
  }
  return content;
}

}  // namespace

Result<ContactFile> contact_file_from_json(std::string_view text) {
  return from_json_text<ContactFile>(text, kContactFileMaxBytes);
}

Result<ContactFile> read_contact_file(const std::filesystem::path& path) {
  auto text = read_small_regular_file(path, kContactFileMaxBytes);
  if (!text) return std::unexpected(std::move(text.error()));
  return contact_file_from_json(*text);
}

std::string contact_json_text(const Wedding& wedding) {
  const auto text_or_null = [](const std::optional<std::string>& value) -> Json {
    return value ? Json(*value) : Json(nullptr);
  };
  // A Json object keeps its keys in ascending byte order, whatever order they are set in.
  Json object = Json::object();
  object["bride"] = text_or_null(wedding.bride_name);
  object["bride_name"] = text_or_null(wedding.bride_name);
  object["groom"] = text_or_null(wedding.groom_name);
  object["groom_name"] = text_or_null(wedding.groom_name);
  object["email"] = wedding.email_primary;
  object["email_primary"] = wedding.email_primary;
  object["phone"] = wedding.phone_primary;
  object["phone_primary"] = wedding.phone_primary;
  object["date"] = wedding.date;
  object["time"] = text_or_null(wedding.time);
  object["venue"] = wedding.venue;
  object["hall"] = text_or_null(wedding.hall);
  return write_json(object, Layout::pretty);
}

std::string backup_manifest_to_json(const BackupManifest& manifest) { return to_json(manifest, Layout::pretty); }

Result<BackupManifest> backup_manifest_from_json(std::string_view bytes) {
  return from_json_text<BackupManifest>(bytes, kBackupManifestMaxBytes);
}

}  // namespace velmora::records
