#include "collect/mobile_numbers.h"

#include <gtest/gtest.h>

#include <string>

#include "text/code_page.h"

namespace varnelo {
namespace {

TEST(MobileNumbersTest, KeepsEveryMobileNumberOfAFieldAndNothingElse) {
  const struct {
    const char* field;  // UTF-8, as the platform sends it
    const char* mobiles;
  } cases[] = {
      {"13964612698", "13964612698"},
      {"05512206091", ""},  // eleven characters, a landline
      {"0551-2206091", ""},
      {"(025)85339928", ""},
      {"1380013800", ""},   // ten digits
      {"23800138000", ""},  // eleven digits, not from 1
      {"13964612698,18713303100", "13964612698,18713303100"},
      {"13964612698 18713303100", "13964612698,18713303100"},
      {"13964612698;0551-2206091", "13964612698"},
      {"020-84417850/13802912345", "13802912345"},
      {"13800138000、15012345678", "13800138000,15012345678"},
      {"138 1234 5678", "13812345678"},
      {"138-1234-5678", "13812345678"},
      {"+86 138-1234-5678", "13812345678"},
      {"8613812345678", "13812345678"},
      {"+8613812345678,86-138-1234-5679", "13812345678,13812345679"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MobileNumbers(std::string(c.field)), c.mobiles) << c.field;
  }
}

}  // namespace
}  // namespace varnelo
