// A generated studio archive for the benchmarks, made once per run in a temporary
// folder and removed at exit; nothing of it is checked in. Folders of a shoot carry long
// Turkish names; files are sparse (no disk blocks) with distinct, camera-like sizes:
// photos of 3 to 45 MB, one file in ten a video of 0.2 to 4 GB.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace velmora::bench {

namespace fs = std::filesystem;

inline fs::path temp_folder(const char* what) {
  std::string pattern = (fs::temp_directory_path() / fmt::format("velmora-bench-{}-XXXXXX", what)).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

struct Removed {
  fs::path path;
  explicit Removed(fs::path p) : path(std::move(p)) {}
  Removed(const Removed&) = delete;
  Removed& operator=(const Removed&) = delete;
  ~Removed() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

inline constexpr std::array<std::string_view, 8> kShootParts{
    "Gelin Hazırlığı Çırağan Sarayı Öğleden Sonra", "Damat Hazırlığı Işıklı Köşk İstanbul",
    "Nikâh Töreni Şükrü Saracoğlu Bahçesi",          "Dış Çekim Boğaziçi Ortaköy Sahili Gün Batımı",
    "Düğün Salonu Giriş ve İlk Dans Çağla Ilgaz",     "Aile Fotoğrafları Ümraniye Güzelyalı Konağı",
    "Gece Eğlencesi Pasta Kesimi ve Halay",           "Video Kamera İkinci Operatör Drone Çekimleri"};

// A sparse file of exactly `size` bytes.
inline void sparse_file(const fs::path& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("sparse file");
  ::close(fd);
}

// `folders` card folders of `per_folder` files each below `root`.
inline void make_shoot(const fs::path& root, int folders, int per_folder, std::uint32_t seed = 7) {
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::uint64_t> photo(3'000'000, 45'000'000);
  std::uniform_int_distribution<std::uint64_t> video(200'000'000, 4'000'000'000);
  for (int f = 0; f < folders; ++f) {
    const fs::path dir =
        root / fmt::format("{:03} {} — Kart {}", f, kShootParts[static_cast<std::size_t>(f) % kShootParts.size()], f);
    fs::create_directories(dir);
    for (int i = 0; i < per_folder; ++i) {
      const bool is_video = i % 10 == 0;
      sparse_file(dir / fmt::format("{}_{:05}_Düğün_Çekimi.{}", is_video ? "C" : "DSC", f * per_folder + i,
                                    is_video ? "MOV" : "JPG"),
                  is_video ? video(random) : photo(random));
    }
  }
}

// Project folders named in the studio styles, spread over year folders: `count` of them.
inline void make_project_folders(const fs::path& root, int count) {
  static constexpr std::array<std::string_view, 12> kMonths{"Ocak",    "Şubat",  "Mart",  "Nisan",
                                                            "Mayıs",   "HAZİRAN", "Temmuz", "Ağustos",
                                                            "Eylül",   "EKİM",   "Kasım", "Aralık"};
  for (int i = 0; i < count; ++i) {
    const int day = i % 28 + 1, month = i / 28 % 12 + 1, year = 2020 + i / 336 % 16;
    std::string name;
    switch (i % 4) {
      case 0: name = fmt::format("{}_{:02}_{:02}_Işıklar Salonu_Çift {}_Damat {}", year, month, day, i, i); break;
      case 1: name = fmt::format("{} {} {} İrem {} Ömer {}", day, kMonths[month - 1], year, i, i); break;
      case 2: name = fmt::format("{}-{:02}-{:02} Gül {} & Şahin {}", year, month, day, i, i); break;
      default: name = fmt::format("{:02}.{:02}.{}.Çağla {}", day, month, year, i); break;
    }
    fs::create_directories(root / fmt::format("{}", year) / name);
  }
}

}  // namespace velmora::bench
