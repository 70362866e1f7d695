/*
 * Plans a ZIP archive to the last byte, then sends it piece by piece to a sink. Both constructors
 * end in lay_out, which fixes each kept entry's size, offset and ZIP64 choice and adds up the
 * total length. write then emits local headers, data and central directory from that plan,
 * repeating the same conditions, so a record whose length changes in one place must change in the
 * other too. The planned sizes are promises: write sends exactly that many bytes of a file or
 * gives up.
 */
#include "delivery/zip_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <ctime>
#include <memory>

namespace velmora::delivery {

namespace {

// In a 32-bit field this value means "look in the ZIP64 record", so a real size or offset equal to
// it needs ZIP64 as well; hence the >= in the tests below.
constexpr std::uint32_t kMax32 = 0xffffffffu;
constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kDescriptor = 0x0008;  // the CRC follows the data

// Collects a record's fields in little-endian order whatever the host's byte order:
// u32(0x04034b50) appends the bytes 50 4b 03 04, which begin with "PK".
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
  // 30 fixed bytes, the name, and for ZIP64 an extra field of 2 + 2 + 8 + 8 = 20 bytes. "a.jpg"
  // gives 35, or 55 with ZIP64.
  return 30 + name.size() + (zip64 ? 20 : 0);
}
// Signature and CRC take 8 bytes; the two sizes take 4 bytes each, or 8 each with ZIP64.
std::uint64_t descriptor_size(bool zip64) { return zip64 ? 24 : 16; }

std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

}  // namespace

ZipStream::ZipStream(const std::vector<PackageFile>& files) {
  std::vector<std::string> names;
  for (const PackageFile& f : files) names.push_back(f.name);
  // Names are made for the whole list before files are skipped, so names[i] still belongs to
  // files[i] in the loop below.
  names = flat_entry_names(names);
  std::vector<ZipEntry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    struct stat st {};
    if (stat(files[i].source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::tm tm{};
    const std::time_t mtime = st.st_mtime;
    localtime_r(&mtime, &tm);
    // DOS dates count years from 1980 in an unsigned field; an earlier year would wrap, so it
    // becomes 1980 while month and day stay.
    const int year = tm.tm_year + 1900 < 1980 ? 1980 : tm.tm_year + 1900;
    // Local time packed into two 16-bit words, seconds halved. 14:30:20 becomes 14<<11 | 30<<5 |
    // 10 = 29642, and 2024-05-17 becomes 44<<9 | 5<<5 | 17 = 22705.
    entries.push_back(ZipEntry{
        .name = names[i],
        .file = files[i].source,
        .dos_time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2)),
        .dos_date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday)});
  }
  lay_out(std::move(entries));
}

ZipStream::ZipStream(std::vector<ZipEntry> entries) { lay_out(std::move(entries)); }

// Walks the entries in order with a running offset, so each entry's place depends on the kept ones
// before it. A skipped file takes no space and does not count as an entry.
void ZipStream::lay_out(std::vector<ZipEntry> entries) {
  std::uint64_t offset = 0;
  for (ZipEntry& given : entries) {
    Entry e;
    if (given.bytes) {
      e.size = given.bytes->size();
      // Computed here even if the caller gave one, so an entry held in memory goes out without a
      // data descriptor.
      given.crc = crc_of(*given.bytes);
    } else {
      struct stat st {};
      if (stat(given.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      e.size = static_cast<std::uint64_t>(st.st_size);
    }
    e.given = std::move(given);
    e.offset = offset;
    e.zip64 = e.size >= kMax32 || offset >= kMax32;
    // Where the next local header starts. A 1000-byte "a.jpg" at offset 0 without a known CRC
    // takes 35 + 1000 + 16, so the next one is at 1051.
    offset += local_header_size(e.given.name, e.zip64) + e.size + (e.given.crc ? 0 : descriptor_size(e.zip64));
    entries_.push_back(std::move(e));
  }
  central_offset_ = offset;
  for (const Entry& e : entries_) {
    const bool extra = e.zip64 || e.offset >= kMax32;
    // 46 fixed bytes and the name; the ZIP64 extra is 4 bytes of head plus three 8-byte values.
    central_size_ += 46 + e.given.name.size() + (extra ? 28 : 0);
  }
  const bool zip64_end = entries_.size() >= 0xffff || central_offset_ >= kMax32 ||
                         central_size_ >= kMax32;
  // The plain end record is 22 bytes; ZIP64 puts a 56-byte record and a 20-byte locator before it.
  // For the single "a.jpg" above: 1051 + 51 + 22 = 1124.
  total_ = central_offset_ + central_size_ + (zip64_end ? 56 + 20 : 0) + 22;
}

// Cancellation is asked before each chunk read from a file, not for entries in memory. After
// false, what the sink already took is an archive without its directory.
bool ZipStream::write(const ByteSink& sink, const CancelCheck& cancelled) const {
  // One CRC per entry, in the order of entries_, because the central directory needs them again by
  // index.
  std::vector<std::uint32_t> crcs;
  crcs.reserve(entries_.size());
  constexpr std::size_t kChunk = 256 * 1024;
  auto buffer = std::make_unique<char[]>(kChunk);

  for (const Entry& e : entries_) {
    Bytes h;
    h.u32(0x04034b50);
    h.u16(e.zip64 ? 45 : 20);
    h.u16(e.given.crc ? kUtf8Names : kUtf8Names | kDescriptor);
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
    if (!sink(h.str().data(), h.str().size())) return false;

    uLong crc = crc32(0L, Z_NULL, 0);
    if (e.given.bytes) {
      const std::string& bytes = *e.given.bytes;
      if (!sink(bytes.data(), bytes.size())) return false;
      crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    } else {
      const int fd = open(e.given.file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return false;
      posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
      // Reads up to the planned size and no further: bytes appended to the file since are ignored,
      // while a file that shrank makes read return 0 and ends the archive.
      std::uint64_t left = e.size;
      while (left > 0) {
        if (cancelled && cancelled()) {
          close(fd);
          return false;
        }
        const ssize_t n = read(fd, buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)));
        if (n <= 0 || !sink(buffer.get(), static_cast<std::size_t>(n))) {
          close(fd);
          return false;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()), static_cast<uInt>(n));
        left -= static_cast<std::uint64_t>(n);
      }
      close(fd);
    }
    crcs.push_back(static_cast<std::uint32_t>(crc));
    if (e.given.crc) {
      // The data has already gone out by now; stopping here withholds the central directory.
      if (*e.given.crc != crcs.back()) return false;  // the file changed since its CRC was taken
      continue;
    }

    Bytes d;
    d.u32(0x08074b50);
    d.u32(crcs.back());
    if (e.zip64) {
      d.u64(e.size);
      d.u64(e.size);
    } else {
      d.u32(static_cast<std::uint32_t>(e.size));
      d.u32(static_cast<std::uint32_t>(e.size));
    }
    if (!sink(d.str().data(), d.str().size())) return false;
  }

  Bytes c;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    // Must be the condition lay_out used for central_size_, or the end record would point to the
    // wrong place.
    const bool extra = e.zip64 || e.offset >= kMax32;
    c.u32(0x02014b50);
    c.u16(0x031e);  // made by: Unix, 3.0
    c.u16(extra ? 45 : 20);
    c.u16(e.given.crc ? kUtf8Names : kUtf8Names | kDescriptor);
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
    // The mode belongs in the upper 16 bits: 0100644 is 0x81a4, written as 0x81a40000.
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
    // Length of the rest of this record: its 56 bytes less the 4-byte signature and this 8-byte
    // field.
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
    // The ZIP64 end record lies directly behind the central directory, so its offset is the sum of
    // the two.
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
  // The directory and end records are built in memory and reach the sink as one piece.
  return sink(c.str().data(), c.str().size());
}

}  // namespace velmora::delivery
