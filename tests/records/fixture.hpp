// Reads a fixture file of tests/records/fixtures/.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace velmora::records::testing {

inline std::string fixture_path(const std::string& name) {
  return std::string(VELMORA_TEST_DIR) + "/records/fixtures/" + name;
}

inline std::string fixture(const std::string& name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace velmora::records::testing
