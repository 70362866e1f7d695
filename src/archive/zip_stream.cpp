#include "archive/zip_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/os_error.hpp"
#include "text/unicode.hpp"

namespace velmora::archive {

namespace {

constexpr std::uint32_t kMax32 = 0xffffffffu;
constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kDescriptor = 0x0008;  // the CRC follows the data

class Bytes {
 public:
  void u16(std::uint16_t v) { for (int i = 0; i < 2; ++i) out_ += char((v >> (8 * i)) & 0xff); }
  void u32(std::uint32_t v) { for (int i = 0; i < 4; ++i) out_ += char((v >> (8 * i)) & 0xff); }
  void u64(std::uint64_t v) { for (int i = 0; i < 8; ++i) out_ += char((v >> (8 * i)) & 0xff); }
  void text(std::string_view s) { out_ += s; }
  [[nodiscard]] const std::string& str() const { return out_; }

 private:
  std::string out_;
};

std::uint32_t clamp32(std::uint64_t v) { return v >= kMax32 ? kMax32 : static_cast<std::uint32_t>(v); }

// Sizes of the fixed parts, so that the layout is known before writing.
std::uint64_t local_header_size(const std::string& name, bool zip64) {
  return 30 + name.size() + (zip64 ? 20 : 0);
}
std::uint64_t descriptor_size(bool zip64) { return zip64 ? 24 : 16; }

std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

}  // namespace

std::vector<std::string> flat_entry_names(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::unordered_set<std::string> taken;               // lower-cased
  std::unordered_map<std::string, int> next_number;    // per lower-cased name
  out.reserve(names.size());
  for (const std::string& original : names) {
    std::string name = original.empty() ? "dosya" : original;
    for (char& c : name)
      if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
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

ZipStream::ZipStream(const std::vector<ArchiveFile>& files) {
  std::vector<std::string> names;
  for (const ArchiveFile& f : files) names.push_back(f.name);
  names = flat_entry_names(names);
  std::vector<ZipEntry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    struct stat st {};
    if (stat(files[i].source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::tm tm{};
    const std::time_t mtime = st.st_mtime;
    localtime_r(&mtime, &tm);
    const int year = tm.tm_year + 1900 < 1980 ? 1980 : tm.tm_year + 1900;
    entries.push_back(ZipEntry{
        .name = names[i],
        .file = files[i].source,
        .dos_time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2)),
        .dos_date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday)});
  }
  lay_out(std::move(entries));
}

ZipStream::ZipStream(std::vector<ZipEntry> entries) { lay_out(std::move(entries)); }

void ZipStream::lay_out(std::vector<ZipEntry> entries) {
  std::uint64_t offset = 0;
  for (ZipEntry& given : entries) {
    Entry e;
    if (given.bytes) {
      e.size = given.bytes->size();
      given.crc = crc_of(*given.bytes);
    } else {
      struct stat st {};
      if (stat(given.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      e.size = static_cast<std::uint64_t>(st.st_size);
    }
    e.given = std::move(given);
    e.offset = offset;
    e.zip64 = e.size >= kMax32 || offset >= kMax32;
    offset += local_header_size(e.given.name, e.zip64) + e.size + (e.given.crc ? 0 : descriptor_size(e.zip64));
    entries_.push_back(std::move(e));
  }
  central_offset_ = offset;
  for (const Entry& e : entries_) {
    const bool extra = e.zip64 || e.offset >= kMax32;
    central_size_ += 46 + e.given.name.size() + (extra ? 28 : 0);
  }
  const bool zip64_end = entries_.size() >= 0xffff || central_offset_ >= kMax32 ||
                         central_size_ >= kMax32;
  total_ = central_offset_ + central_size_ + (zip64_end ? 56 + 20 : 0) + 22;
}

namespace {

// The general-purpose flags: UTF-8 names, and a data descriptor where the CRC is not
// known before the data.
template <typename E>
std::uint16_t flags(const E& e) {
  return e.given.crc ? kUtf8Names : kUtf8Names | kDescriptor;
}

}  // namespace

std::string ZipStream::local_header(const Entry& e) {
  Bytes h;
  h.u32(0x04034b50);
  h.u16(e.zip64 ? 45 : 20);
  h.u16(flags(e));
  h.u16(0);  // stored
  h.u16(e.given.dos_time);
  h.u16(e.given.dos_date);
  h.u32(e.given.crc.value_or(0));  // unknown: it comes in the data descriptor
  h.u32(e.zip64 ? kMax32 : static_cast<std::uint32_t>(e.size));
  h.u32(e.zip64 ? kMax32 : static_cast<std::uint32_t>(e.size));
  h.u16(static_cast<std::uint16_t>(e.given.name.size()));
  h.u16(e.zip64 ? 20 : 0);
  h.text(e.given.name);
  if (e.zip64) {
    h.u16(0x0001);
    h.u16(16);
    h.u64(e.size);
    h.u64(e.size);
  }
  return h.str();
}

std::string ZipStream::descriptor(const Entry& e, std::uint32_t crc) {
  Bytes d;
  d.u32(0x08074b50);
  d.u32(crc);
  if (e.zip64) {
    d.u64(e.size);
    d.u64(e.size);
  } else {
    d.u32(static_cast<std::uint32_t>(e.size));
    d.u32(static_cast<std::uint32_t>(e.size));
  }
  return d.str();
}

std::string ZipStream::central_directory(const std::vector<std::uint32_t>& crcs) const {
  Bytes c;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    const bool extra = e.zip64 || e.offset >= kMax32;
    c.u32(0x02014b50);
    c.u16(0x031e);  // made by: Unix, 3.0
    c.u16(extra ? 45 : 20);
    c.u16(flags(e));
    c.u16(0);
    c.u16(e.given.dos_time);
    c.u16(e.given.dos_date);
    c.u32(crcs[i]);
    c.u32(extra ? kMax32 : static_cast<std::uint32_t>(e.size));
    c.u32(extra ? kMax32 : static_cast<std::uint32_t>(e.size));
    c.u16(static_cast<std::uint16_t>(e.given.name.size()));
    c.u16(extra ? 28 : 0);
    c.u16(0);                 // comment
    c.u16(0);                 // disk
    c.u16(0);                 // internal attributes
    c.u32(e.given.mode << 16);  // external attributes: the Unix mode
    c.u32(extra ? kMax32 : static_cast<std::uint32_t>(e.offset));
    c.text(e.given.name);
    if (extra) {
      c.u16(0x0001);
      c.u16(24);
      c.u64(e.size);
      c.u64(e.size);
      c.u64(e.offset);
    }
  }
  const bool zip64_end = entries_.size() >= 0xffff || central_offset_ >= kMax32 ||
                         central_size_ >= kMax32;
  if (zip64_end) {
    c.u32(0x06064b50);
    c.u64(44);
    c.u16(0x031e);
    c.u16(45);
    c.u32(0);
    c.u32(0);
    c.u64(entries_.size());
    c.u64(entries_.size());
    c.u64(central_size_);
    c.u64(central_offset_);
    c.u32(0x07064b50);  // locator
    c.u32(0);
    c.u64(central_offset_ + central_size_);
    c.u32(1);
  }
  c.u32(0x06054b50);
  c.u16(0);
  c.u16(0);
  const auto count16 = static_cast<std::uint16_t>(entries_.size() >= 0xffff ? 0xffff : entries_.size());
  c.u16(count16);
  c.u16(count16);
  c.u32(clamp32(central_size_));
  c.u32(clamp32(central_offset_));
  c.u16(0);
  return c.str();
}

ZipStream::Reader::Reader(const ZipStream& zip, CancelCheck cancelled)
    : zip_(zip), cancelled_(std::move(cancelled)) {
  crcs_.reserve(zip.entries_.size());
}

long ZipStream::Reader::failed(std::string why) {
  failure_ = std::move(why);
  phase_ = Phase::done;
  pending_.clear();
  pending_at_ = 0;
  return -1;
}

long ZipStream::Reader::read(char* buffer, std::size_t size) {
  std::size_t out = 0;
  while (out < size) {
    if (pending_at_ < pending_.size()) {
      const std::size_t n = std::min(size - out, pending_.size() - pending_at_);
      std::memcpy(buffer + out, pending_.data() + pending_at_, n);
      pending_at_ += n;
      out += n;
      continue;
    }
    pending_.clear();
    pending_at_ = 0;
    if (phase_ == Phase::done) break;
    if (phase_ == Phase::header) {
      if (index_ == zip_.entries_.size()) {
        pending_ = zip_.central_directory(crcs_);
        phase_ = Phase::done;
        continue;
      }
      const Entry& e = zip_.entries_[index_];
      if (!e.given.bytes) {
        file_ = UniqueFd(open(e.given.file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file_) return failed(fmt::format("{} okunamadı ({})", e.given.name, io_error_text(errno)));
        posix_fadvise(file_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
      }
      pending_ = local_header(e);
      left_ = e.size;
      crc_ = crc32(0L, Z_NULL, 0);
      phase_ = Phase::data;
      continue;
    }
    // The entry's data, read straight into the caller's buffer.
    const Entry& e = zip_.entries_[index_];
    if (left_ == 0) {
      file_ = UniqueFd();
      crcs_.push_back(static_cast<std::uint32_t>(crc_));
      if (!e.given.crc)
        pending_ = descriptor(e, crcs_.back());
      else if (*e.given.crc != crcs_.back())  // the file changed since its CRC was taken
        return failed(fmt::format("{} okunamadı (dosya okunurken değişti)", e.given.name));
      ++index_;
      phase_ = Phase::header;
      continue;
    }
    if (cancelled_ && cancelled_()) return failed("işlem durduruldu");
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size - out));
    ssize_t n = 0;
    if (e.given.bytes) {
      n = static_cast<ssize_t>(want);
      std::memcpy(buffer + out, e.given.bytes->data() + (e.size - left_), want);
    } else {
      n = ::read(file_.get(), buffer + out, want);
    }
    if (n < 0) return failed(fmt::format("{} okunamadı ({})", e.given.name, io_error_text(errno)));
    if (n == 0) return failed(fmt::format("{} okunamadı (dosya okunurken kısaldı)", e.given.name));
    crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(buffer + out), static_cast<uInt>(n));
    left_ -= static_cast<std::uint64_t>(n);
    out += static_cast<std::size_t>(n);
  }
  position_ += out;
  return static_cast<long>(out);
}

bool ZipStream::write(const ByteSink& sink, const CancelCheck& cancelled) const {
  Reader reader(*this, cancelled);
  constexpr std::size_t kChunk = 256 * 1024;
  auto buffer = std::make_unique<char[]>(kChunk);
  for (;;) {
    const long n = reader.read(buffer.get(), kChunk);
    if (n < 0) return false;
    if (n == 0) return reader.position() == total_;
    if (!sink(buffer.get(), static_cast<std::size_t>(n))) return false;
  }
}

}  // namespace velmora::archive
