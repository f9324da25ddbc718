#include "distance/methods.h"

#include <gtest/gtest.h>

namespace gadrin {
namespace {

TEST(Methods, CatalogueRows) {
  const char* amino = "00000111000000000";
  const char* gamma = "00001001010000101";
  const char* named = "00000101110000011";
  for (int m = 0; m < kMethodCount; ++m) {
    EXPECT_EQ(method_info(m).amino, amino[m] == '1') << m;
    EXPECT_EQ(method_info(m).reads_gamma, gamma[m] == '1') << m;
    EXPECT_EQ(method_info(m).names_inapplicable, named[m] == '1') << m;
  }
  EXPECT_STREQ(method_info(0).name, "JC distance");
  EXPECT_STREQ(method_info(16).name, "V Hasegawa gamma");
}

// Every method's comparison reads codes of its own kind: residues for the
// amino-acid methods, bases (and the gap for the five-state comparison)
// otherwise.
TEST(Methods, ComparisonsMatchTheSequenceKind) {
  for (int m = 0; m < kMethodCount; ++m) {
    const ComparisonInfo& c = comparison_info(method_info(m).comparison);
    EXPECT_EQ(c.code_limit == 20, method_info(m).amino) << m;
    EXPECT_GE(c.planes, 2) << m;
  }
  EXPECT_EQ(comparison_info(0).planes, 0);
  EXPECT_EQ(comparison_info(7).planes, 0);
}

}  // namespace
}  // namespace gadrin
