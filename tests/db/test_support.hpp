// Helpers of the database tests: a temporary folder and scoped environment variables.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <optional>
#include <string>

#include "db/database.hpp"

namespace velmora::test {

// A fresh folder under the system's temporary directory, removed with everything in it.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// Sets (or, with nullopt, unsets) an environment variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A database with the full schema in a temporary folder.
struct TempDatabase {
  TempDir dir;
  std::filesystem::path file = dir.path / "velmora.db";
  db::Connection conn = open();

 private:
  db::Connection open() {
    auto c = db::open_database(file);
    if (!c) throw std::runtime_error(c.error().message);
    return std::move(*c);
  }
};

}  // namespace velmora::test
