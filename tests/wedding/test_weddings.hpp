// The register of the matcher's examples: W1 and W2 on the same day, W3 a year earlier.
#pragma once

#include "wedding/record.hpp"

namespace velmora::wedding::test_weddings {

inline Wedding make(const char* id, const char* date, const char* venue, std::optional<std::string> hall,
                    const char* bride, const char* groom) {
  Wedding w;
  w.id = id;
  w.date = date;
  w.venue = venue;
  w.hall = std::move(hall);
  w.bride_name = bride;
  w.groom_name = groom;
  w.email_primary = "cift@example.com";
  w.phone_primary = "+905321234567";
  w.status = "pending";
  return w;
}

inline Wedding w1() { return make("w1", "2026-06-24", "Grand Hotel", "A Salonu", "Nazlı Kaya", "Mehmet Demir"); }
inline Wedding w2() { return make("w2", "2026-06-24", "Kristal Bahçe", std::nullopt, "Elif Ak", "Can Su"); }
inline Wedding w3() { return make("w3", "2025-09-07", "Ada", std::nullopt, "Zeynep Er", "Ali Er"); }

}  // namespace velmora::wedding::test_weddings
