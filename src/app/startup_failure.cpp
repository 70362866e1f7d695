#include "app/startup_failure.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "db/sqlite.hpp"
#include "platform/error_dialog.hpp"

namespace velmora::app {

namespace fs = std::filesystem;

namespace {

std::atomic<int> early_exit_status{0};
std::atomic<bool> dialog_allowed{false};

void exit_at_once(int) { std::_Exit(early_exit_status.load()); }

// Whether the file opens for `flags`; errno tells why not.
bool opens(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

void end_on_early_exit_signals() {
  struct sigaction action {};
  action.sa_handler = exit_at_once;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

void allow_failure_dialog(bool allowed) { dialog_allowed.store(allowed); }

void end_startup(std::string_view line, const std::string& sentence) {
  fmt::print(stderr, "{}\n", line);
  if (!sentence.empty() && sentence != line) fmt::print(stderr, "{}\n", sentence);
  std::fflush(nullptr);
  // Closing the terminal while the dialog is shown still ends with the failure's status.
  early_exit_status.store(kStartupFailure);
  if (dialog_allowed.load())
    (void)platform::show_error_dialog("Velmora başlatılamadı", sentence.empty() ? std::string(line) : sentence);
  std::_Exit(kStartupFailure);
}

void end_startup(std::string_view line) { end_startup(line, std::string(line)); }

std::string describe_database_failure(const fs::path& data_dir, const fs::path& db_path) {
  std::error_code error;
  const auto folder = fs::status(data_dir, error);
  if (fs::exists(folder) && !fs::is_directory(folder))
    return fmt::format(
        "Veri klasörünün yerinde bir dosya var: {}. Dosyaya dokunulmadı; onu taşıyın veya "
        "yeniden adlandırın, ardından Velmora'yı yeniden açın.",
        data_dir.string());
  if (!fs::exists(folder))
    return fmt::format(
        "Veri klasörü oluşturulamadı: {}. Diskte boş yer ve yazma izni olduğunu denetleyin, "
        "ardından Velmora'yı yeniden açın.",
        data_dir.string());
  const bool file_exists = fs::exists(db_path, error);
  if (file_exists && !opens(db_path, O_RDONLY))
    return fmt::format(
        "Veritabanı dosyası okunamıyor: {}. Dosyaya dokunulmadı; dosyanın size ait olduğunu ve "
        "okuma izni olduğunu denetleyin, ardından Velmora'yı yeniden açın.",
        db_path.string());
  const bool writable = (!file_exists || opens(db_path, O_RDWR)) && ::access(data_dir.c_str(), W_OK) == 0;
  if (!writable)
    return fmt::format(
        "Veritabanı dosyasına yazılamıyor: {}. Dosya ya da bulunduğu disk salt okunur; yazma "
        "izni verin veya diski yazılabilir olarak bağlayın, ardından Velmora'yı yeniden açın.",
        db_path.string());
  return fmt::format(
      "Veritabanı dosyası bozuk görünüyor: {}. Dosyaya dokunulmadı; yedekten geri yükleyebilir "
      "veya dosyayı taşıyıp Velmora'yı yeniden açabilirsiniz.",
      db_path.string());
}

Status probe_database_write(db::Connection& conn) {
  if (auto began = conn.execute_batch("SAVEPOINT write_probe"); !began) return began;
  auto wrote = conn.execute_batch(
      "INSERT OR REPLACE INTO settings (key, value) VALUES ('velmora_write_probe', '')");
  (void)conn.execute_batch("ROLLBACK TO write_probe; RELEASE write_probe");
  return wrote;
}

}  // namespace velmora::app
