#include <gtest/gtest.h>

#include "core/result.hpp"

TEST(Result, CarriesTheMessage) {
  velmora::Result<int> r = velmora::fail("Kayıt bulunamadı");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Kayıt bulunamadı");
}
