#include "records/weddings.hpp"

namespace velmora::records {

std::string wedding_to_json(const Wedding& wedding) { return to_json(wedding); }
std::string wedding_match_to_json(const WeddingMatch& match) { return to_json(match); }
std::string wedding_folder_to_json(const WeddingFolder& folder) { return to_json(folder); }

Result<Wedding> wedding_from_json(const Json& value) { return from_json<Wedding>(value); }
Result<CreateWeddingInput> create_wedding_input_from_json(const Json& value) {
  return from_json<CreateWeddingInput>(value);
}

}  // namespace velmora::records
