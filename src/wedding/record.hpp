// The wedding records the repository and the matcher work with, under their short names.
#pragma once

#include "records/weddings.hpp"

namespace velmora::wedding {

using records::CreateWeddingInput;
using records::Wedding;
using records::WeddingFolder;
using records::WeddingMatch;

}  // namespace velmora::wedding
