// Hands JSON texts to node's JSON.parse: what we write must read back in the front end's
// own parser. Each call starts `node -e` once for a whole table of texts.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora::records::testing {

// Runs `script` with `node -e`; the texts are in the array `texts` (split from a file at
// NUL bytes, which our writer never emits raw). The script may hold no double quote, $ or
// backquote. Returns what the script printed.
inline std::string run_node(const std::vector<std::string>& texts, const std::string& script) {
  const auto data = std::filesystem::temp_directory_path() / ("velmora-node-" + std::to_string(::getpid()));
  {
    std::ofstream out(data, std::ios::binary);
    for (std::size_t i = 0; i < texts.size(); ++i) out << (i ? std::string(1, '\0') : "") << texts[i];
  }
  const std::string command = "node -e \"const texts = require('fs').readFileSync(process.argv[1], 'utf8')"
                              ".split('\\0'); " + script + "\" " + data.string() + " 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << output;
  } else {
    ADD_FAILURE() << "node could not be started";
  }
  std::filesystem::remove(data);
  return output;
}

// Every text must be one JSON value for node's JSON.parse.
inline void expect_node_parses(const std::vector<std::string>& texts) {
  run_node(texts, "texts.forEach((t, i) => { try { JSON.parse(t); } catch (e) { console.log(i, e.message); process.exitCode = 1; } });");
}

}  // namespace velmora::records::testing
