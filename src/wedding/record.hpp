// The wedding records the repository and the matcher work with, under their short names.
#pragma once

#include <optional>
#include <string>

#include "records/weddings.hpp"

namespace velmora::wedding {

using records::CreateWeddingInput;
using records::Wedding;
using records::WeddingFolder;
using records::WeddingMatch;

// The fields of a wedding that the matcher compares, read for the whole register.
struct MatchFields {
  std::string id;
  std::string date;
  std::string venue;
  std::optional<std::string> hall;
  std::optional<std::string> bride_name;
  std::optional<std::string> groom_name;
};

}  // namespace velmora::wedding
