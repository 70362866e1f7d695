// Runs a test suite once in the "C" locale and once with the process locale set to
// tr_TR.UTF-8, to show that nothing depends on the locale (the Turkish one changes
// what tolower and printf do). The Turkish run is skipped with a message when the
// locale is not installed (generate it with: localedef -i tr_TR -f UTF-8 tr_TR.UTF-8).
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace velmora::testing {

// A fixture (on top of `Base`) whose parameter is the process locale of the test.
template <class Base = ::testing::Test>
class LocaleTest : public Base, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    Base::SetUp();
    const char* previous = std::setlocale(LC_ALL, nullptr);
    saved_ = previous ? previous : "C";
    if (std::setlocale(LC_ALL, this->GetParam()) == nullptr) {
      GTEST_SKIP() << "locale " << this->GetParam() << " is not available on this machine (scripts/install-deps generates it)";
    }
  }
  void TearDown() override {
    std::setlocale(LC_ALL, saved_.c_str());
    Base::TearDown();
  }

 private:
  std::string saved_;
};

inline std::string locale_name(const ::testing::TestParamInfo<const char*>& info) {
  return std::string(info.param) == "C" ? "C" : "Turkish";
}

}  // namespace velmora::testing

#define VELMORA_INSTANTIATE_LOCALES(Suite) \
  INSTANTIATE_TEST_SUITE_P(Locales, Suite, ::testing::Values("C", "tr_TR.UTF-8"), ::velmora::testing::locale_name)
