// The program's names on disk and on the wire, each beside the one it had under its former
// name, "Brisovandel": an installation, a project folder, a backup or a server of that time
// is still recognised. The one place the former name is written.
#pragma once

#include <array>
#include <string_view>

namespace velmora {

// The data folder and the database file in it.
inline constexpr std::string_view kDataFolderName = "Velmora";
inline constexpr std::string_view kFormerDataFolderName = "Brisovandel";
inline constexpr std::string_view kDatabaseFileName = "velmora.db";
inline constexpr std::string_view kFormerDatabaseFileName = "brisovandel.db";

// The contact file of a project folder outside the wedding workspace.
inline constexpr std::string_view kContactFileName = ".velmora.json";
inline constexpr std::string_view kFormerContactFileName = ".brisovandel.json";

// What the download server's health path answers.
inline constexpr std::string_view kHealthBody = "Velmora OK";
inline constexpr std::string_view kFormerHealthBody = "Brisovandel OK";

// The folder of the reports under Downloads.
inline constexpr std::string_view kReportsFolderName = "Velmora Raporlar";
inline constexpr std::array<std::string_view, 2> kFormerReportsFolderNames{"Brisovandel Raporlar",
                                                                           "Brisovandel-Raporlar"};

}  // namespace velmora
