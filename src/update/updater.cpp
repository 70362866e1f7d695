/*
 * Asks the update service for a newer release and installs it as a signed package. Each configured
 * or built-in address is asked in turn until one gives a readable answer, which becomes an offer.
 * An install makes its own fresh check, downloads into a private folder while hashing, verifies
 * the signature, runs the package for its version and hands the folder to a helper process. One
 * deadline bounds the check and the download. Checks made through check_app_update share a single
 * process-wide run, while installs do not join it.
 */
#include "update/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <future>
#include <mutex>

#include <fmt/format.h>

#include "core/http_reason.hpp"
#include "core/os_error.hpp"
#include "core/version.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "records/documents.hpp"
#include "text/unicode.hpp"
#include "update/helper.hpp"
#include "update/http_get.hpp"
#include "update/trust.hpp"

namespace velmora::update {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kNoDownloadAddress = "İndirme adresi yok";
constexpr std::string_view kForeignDownloadAddress = "İndirme adresi doğrulanamadı";
constexpr std::string_view kInvalidDownload = "İndirilen dosya geçersiz";
constexpr std::string_view kSignatureInvalid = "İmza doğrulanamadı";
constexpr std::string_view kInstallTimedOut = "Güncelleme zaman aşımına uğradı";
constexpr std::string_view kStatusFailed = "güncelleme bilgisi alınamadı";
// Both bounds are inclusive: a package of 102,400 bytes passes and one of 102,399 is rejected. The
// upper bound is enforced while the bytes arrive, the lower one only once the transfer has ended.
constexpr std::uint64_t kMinPackageBytes = 102'400;
constexpr std::uint64_t kMaxPackageBytes = 1ull << 30;
constexpr std::size_t kMaxAnswerBytes = records::kRemoteLatestMaxBytes;

std::string strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// Reads the digits at the start of a piece and ignores what follows, so "17-beta" gives 17. No
// digits, or a number too large for 64 bits, gives 0 and not an error, which lets parse_version
// accept whatever text the service sends.
std::uint64_t leading_number(std::string_view piece) {
  std::size_t digits = 0;
  while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + digits, value);
  return digits == 0 || error != std::errc() || end != piece.data() + digits ? 0 : value;
}

// The offer built from one decoded answer.
UpdateOffer offer_from(const records::RemoteLatest& latest, const records::RemoteLinuxPackage& package) {
  UpdateOffer offer;
  auto& r = offer.result;
  r.current_version = std::string(kVersion);
  r.latest_version = latest.version.value_or("");
  r.download_url = package.linux_url.value_or("");
  // The list of changes wins over the plain notes. Its blank entries are dropped and the rest
  // joined with newlines; if nothing remains, the plain notes are used, so a list of blanks does
  // not hide them.
  if (latest.changes) {
    std::string joined;
    for (const std::string& line : collect_nonblank_trimmed(*latest.changes)) {
      if (!joined.empty()) joined += '\n';
      joined += line;
    }
    r.notes = std::move(joined);
  }
  if (r.notes.empty()) r.notes = latest.notes.value_or("");
  offer.signature = package.linux_sig.value_or("");
  // An offer counts as available only when it could be installed: a newer version, an address and
  // a signature. Versions compare number by number, so 0.1.17 is newer than 0.1.9 although it
  // sorts lower as text.
  r.available = !r.latest_version.empty() &&
                parse_version(r.latest_version) > parse_version(kVersion) &&
                !r.download_url.empty() && !offer.signature.empty();
  return offer;
}

Result<UpdateOffer> ask_service(const std::string& base, const UpdateLimits& limits,
                                SteadyClock::time_point deadline) {
  std::string body;
  const UpdateRequest request{.url = strip_trailing_slashes(base) + "/api/app/latest",
                              .head = limits.check_head,
                              .body = limits.check_body,
                              .deadline = deadline,
                              .loopback_http = program_update_trust().loopback_http};
  auto status = update_get(request, [&](std::string_view piece) {
    // Checked before the piece is appended, so the buffer never grows past the limit. Returning
    // false makes the fetch end as refused, which is reported below as an answer that is too
    // large.
    if (body.size() + piece.size() > kMaxAnswerBytes) return false;
    body.append(piece);
    return true;
  });
  if (!status) {
    if (status.error().kind == UpdateFetchError::Kind::refused)
      return fail("Güncelleme bilgisi okunamadı: yanıt çok büyük");
    return fail(status.error().message);
  }
  if (*status < 200 || *status > 299) return fail(std::string(kStatusFailed));
  // The same body is decoded twice, once for the general release fields and once for the Linux
  // package. Both must succeed, since an offer needs the version from one and the address and
  // signature from the other.
  auto latest = records::remote_latest_from_json(body);
  if (!latest) return fail(fmt::format("Güncelleme bilgisi okunamadı: {}", latest.error().message));
  auto package = records::remote_linux_package_from_json(body);
  if (!package) return fail(fmt::format("Güncelleme bilgisi okunamadı: {}", package.error().message));
  return offer_from(*latest, *package);
}

// The one check in flight, which a check starting meanwhile joins.
struct CheckInFlight {
  std::mutex mutex;
  // Keeps the last outcome after a check ends, so it may be read as a running check only while
  // `active` is true. Both fields are touched only under `mutex`.
  std::shared_future<Result<UpdateOffer>> running;
  bool active = false;
};

CheckInFlight& check_in_flight() {
  static CheckInFlight flight;  // process-wide: the banner's triggers share one check
  return flight;
}

// Writes all of `piece` to `fd`.
bool write_all(int fd, std::string_view piece) {
  while (!piece.empty()) {
    // write may take only part of the piece, so the loop drops what was written and goes on with
    // the rest. An interrupted call is repeated; a result of zero counts as failure, which keeps
    // the loop from spinning.
    const ssize_t n = ::write(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    piece.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The private folder of one install, removed again unless the helper took it over.
class PrivateFolder {
 public:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  ~PrivateFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    if (!kept_) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the other owner still uses
  // it.
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

Result<std::filesystem::path> make_private_folder(const std::filesystem::path& data_dir) {
  // mkdtemp replaces the six X characters in place and creates the folder for its owner only, so
  // `pattern` holds the real path afterwards. The data folder must already exist.
  std::string pattern = (data_dir / "update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return fail(fmt::format("Güncelleme yardımcısı hazırlanamadı: {}", os_error_message(errno)));
  return std::filesystem::path(pattern);
}

// Downloads `url` into `path` (a new file), answering its SHA-256.
Result<std::string> download_package(const std::string& url, const std::filesystem::path& path,
                                     const UpdateLimits& limits, SteadyClock::time_point deadline) {
  // O_EXCL together with O_NOFOLLOW refuses an existing file or link at this path, so the bytes go
  // into a file made here. The mode includes the owner's execute bit because install_update later
  // runs the package to ask its version.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd < 0) return fail(fmt::format("Dosya yazılamadı: {}", os_error_message(errno)));
  Sha256 sha;
  std::uint64_t size = 0;
  int write_error = 0;
  const UpdateRequest request{.url = url,
                              .head = limits.download_head,
                              .body = limits.download_body,
                              .deadline = deadline,
                              .loopback_http = program_update_trust().loopback_http};
  auto status = update_get(request, [&](std::string_view piece) {
    // Counted before writing, so the piece that crosses the limit reaches neither the file nor the
    // hash. Only pieces written in full are hashed, so the digest describes the bytes in the file.
    size += piece.size();
    if (size > kMaxPackageBytes) return false;
    if (!write_all(fd, piece)) {
      // Kept apart because a false return looks the same to the fetch for a full disk and an
      // oversized package. It is looked at before the fetch status, so a disk failure is not
      // reported as an invalid download.
      write_error = errno;
      return false;
    }
    sha.update(piece);
    return true;
  });
  // The file must be closed before it is run: Linux refuses to execute a file that is still open
  // for writing.
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (write_error != 0) return fail(fmt::format("Dosya yazılamadı: {}", os_error_message(write_error)));
  if (!status) {
    if (status.error().kind == UpdateFetchError::Kind::refused) return fail(std::string(kInvalidDownload));
    // A timeout can come from the limits of this one request or from the deadline of the whole
    // install. Only the second is reported as the install running out of time; the first keeps the
    // fetch's own message.
    if (status.error().kind == UpdateFetchError::Kind::timeout && SteadyClock::now() >= deadline)
      return fail(std::string(kInstallTimedOut));
    return fail(status.error().message);
  }
  if (*status < 200 || *status > 299)
    return fail(fmt::format("İndirme başarısız ({})", status_with_reason(*status)));
  if (size < kMinPackageBytes) return fail(std::string(kInvalidDownload));
  if (!synced) return fail(fmt::format("Dosya yazılamadı: {}", os_error_message(errno)));
  return sha.hex();
}

}  // namespace

VersionTriple parse_version(std::string_view text) {
  std::string_view rest = text::trim(text);
  while (rest.starts_with('v')) rest.remove_prefix(1);
  std::uint64_t parts[3] = {0, 0, 0};
  // Missing pieces stay 0: "v1.2" gives 1 from "1", then 2 from the rest, where no dot is found
  // and the loop stops, leaving (1, 2, 0). Only a lower-case "v" is removed, so "V1.2" gives 0 for
  // its first piece.
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    parts[i] = leading_number(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

std::vector<std::string> collect_nonblank_trimmed(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const std::string& item : items)
    if (auto trimmed = text::trim(item); !trimmed.empty()) out.emplace_back(trimmed);
  return out;
}

std::vector<std::string> update_service_addresses(std::string_view configured, std::string_view builtin) {
  std::vector<std::string> list;
  if (auto trimmed = text::trim(configured); !trimmed.empty()) list.push_back(strip_trailing_slashes(trimmed));
  if (!builtin.empty() && (list.empty() || list.front() != builtin)) list.emplace_back(builtin);
  return list;
}

std::vector<std::string> update_service_addresses(const AppState& state) {
  std::string configured;
  {
    // The lock lives only in this block, so it is released before the list is built and before a
    // caller starts any network request.
    auto db = state.db->lock();
    configured = db::get_setting(*db, "update_base_url").value_or("");
  }
  return update_service_addresses(configured, program_update_trust().service_address);
}

std::vector<std::string> page_service_addresses(const AppState& state) {
  std::vector<std::string> addresses = update_service_addresses(state);
  const bool loopback_http = program_update_trust().loopback_http;
  // Filtered with the same test install_update applies to a download address, so the page and the
  // updater follow one rule about plain http on loopback.
  std::erase_if(addresses, [&](const std::string& a) { return !update_address_allowed(a, loopback_http); });
  return addresses;
}

Result<UpdateOffer> check_for_update(const AppState& state, const UpdateLimits& limits,
                                     SteadyClock::time_point deadline) {
  const std::vector<std::string> addresses = update_service_addresses(state);
  if (addresses.empty()) {
    // No service is configured or built in: nothing to ask, nothing offered.
    UpdateOffer none;
    none.result.current_version = std::string(kVersion);
    return none;
  }
  Error last{std::string(kStatusFailed)};
  // The first address that gives a readable answer decides, even when it offers nothing newer; the
  // next is asked only after a failure. The deadline is shared and not restarted for each address.
  // If none answers, the error of the last one is returned.
  for (const std::string& address : addresses) {
    auto offer = ask_service(address, limits, deadline);
    if (offer) return offer;
    last = std::move(offer.error());
  }
  return std::unexpected(std::move(last));
}

// The first caller becomes the leader and does the work; callers arriving meanwhile wait on the
// same future and get the same outcome. The mutex is held only to read or change the flight, never
// during the network request, so joining stays possible.
Result<records::UpdateCheckResult> check_app_update(const AppState& state) {
  auto& flight = check_in_flight();
  std::shared_future<Result<UpdateOffer>> running;
  std::promise<Result<UpdateOffer>> promise;
  bool leader = false;
  {
    std::lock_guard lock(flight.mutex);
    if (!flight.active) {
      flight.running = promise.get_future().share();
      flight.active = true;
      leader = true;
    }
    // Copied under the lock. A later check may replace `flight.running`, but this caller keeps the
    // result it joined.
    running = flight.running;
  }
  if (leader) {
    Result<UpdateOffer> outcome = fail(std::string(kStatusFailed));
    try {
      outcome = check_for_update(state);
    } catch (...) {
      // Without this the flight would stay marked active and later checks would join a run that is
      // over. Waiting callers receive the same exception from get().
      std::lock_guard lock(flight.mutex);
      flight.active = false;
      promise.set_exception(std::current_exception());
      throw;
    }
    {
      std::lock_guard lock(flight.mutex);
      // Cleared before the result is published, so a caller arriving between the two steps starts
      // a new check with its own promise and does not disturb those waiting on this one.
      flight.active = false;
    }
    promise.set_value(std::move(outcome));
  }
  const Result<UpdateOffer>& outcome = running.get();
  if (!outcome) return std::unexpected(outcome.error());
  return outcome->result;
}

Status install_update(const AppState& state, const std::filesystem::path& data_dir,
                                   const std::optional<std::string>& download_url,
                                   const UpdateLimits& limits) {
  // Fixed once at the start. By default it leaves 170 s for the whole install, less than the 180 s
  // the download limits would allow on their own, so a slow check shortens the time left for the
  // download.
  const auto deadline = SteadyClock::now() + limits.install_total;
  auto offer = check_for_update(state, limits, deadline);
  if (!offer) {
    if (SteadyClock::now() >= deadline) return fail(std::string(kInstallTimedOut));
    return std::unexpected(offer.error());
  }
  const records::UpdateCheckResult& result = offer->result;
  std::string url = result.download_url;
  // A missing or blank address means the page leaves the choice to the fresh check. Otherwise it
  // must equal the offered address exactly, so an offer that changed since the page was shown is
  // refused.
  if (download_url && !text::is_blank(*download_url)) {
    // Only the address the fresh check offers is fetched, never one the page names.
    if (*download_url != result.download_url) return fail(std::string(kForeignDownloadAddress));
    url = *download_url;
  }
  if (text::is_blank(url)) return fail(std::string(kNoDownloadAddress));
  if (!update_address_allowed(url, program_update_trust().loopback_http))
    return fail(std::string(kUpdateNotHttps));
  const UpdateTrust trust = program_update_trust();
  // Decided before the download, since without a key, a signature or a newer version the package
  // could not be accepted. An equal version is refused too, which rules out reinstalling or going
  // back.
  if (offer->signature.empty() || trust.public_key.empty() ||
      parse_version(result.latest_version) <= parse_version(kVersion))
    return fail(std::string(kSignatureInvalid));

  auto executable = running_executable();
  if (!executable) return std::unexpected(executable.error());
  const std::filesystem::path program_dir = executable->parent_path();
  // Tested before the download, so a program folder this user cannot write to is reported without
  // fetching a package first.
  if (::access(program_dir.c_str(), W_OK) != 0)
    return fail(fmt::format("Program klasörüne yazılamıyor: {}", program_dir.string()));

  auto folder_path = make_private_folder(data_dir);
  if (!folder_path) return std::unexpected(folder_path.error());
  // From here each early return removes the folder and the package in it, until keep() is called
  // at the end.
  PrivateFolder folder(std::move(*folder_path));
  const std::filesystem::path package = folder.path() / kUpdatePackageName;
  auto sha = download_package(url, package, limits, deadline);
  if (!sha) return std::unexpected(sha.error());
  // Must come before the version run below, which executes the downloaded file. The version takes
  // part in the check together with the hash, so a signature is judged for this package under this
  // version number.
  if (!update_signature_valid(trust.public_key, result.latest_version, *sha, offer->signature))
    return fail(std::string(kSignatureInvalid));
  auto reported = program_version_output(package, limits.version_run);
  // For an offered "0.1.18" the package must print exactly "Velmora 0.1.18", apart from
  // surrounding white space. A package that fails to run or names another version is rejected
  // before anything is replaced.
  const std::string expected = fmt::format("Velmora {}", text::trim(result.latest_version));
  if (!reported || text::trim(*reported) != expected) {
    fmt::print(stderr, "Güncelleme paketi sürümünü doğru söylemedi (beklenen \"{}\")\n", expected);
    return fail(std::string(kInvalidDownload));
  }
  // The version run has its own limit and does not follow the deadline, so the time is checked
  // once more before the helper starts. After that the install can no longer be reported as timed
  // out.
  if (SteadyClock::now() >= deadline) return fail(std::string(kInstallTimedOut));
  const UpdateHandOver hand_over{.old_pid = ::getpid(),
                                 .folder = folder.path(),
                                 .version = result.latest_version,
                                 .signature = offer->signature};
  if (auto started = start_update_helper(*executable, hand_over); !started)
    return std::unexpected(started.error());
  folder.keep();  // the helper removes it
  return {};
}

}  // namespace velmora::update
