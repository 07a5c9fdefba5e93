// The graphic class registry before and after the start-up registrations.
// This program has its own main (gtest_main), so nothing registers for it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Graphics.h"
#include "Startup.h"

namespace tessaro {
namespace {

TEST(RegistryGuardDeathTest, ReachingTheRegistryBeforeStartUpStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(TFileFormatsList::Instance(), "before RegisterStartupGraphicClasses");
}

TEST(RegistryGuardTest, StartUpAddsTheRowsInTheirOrderOnce) {
  RegisterStartupGraphicClasses();
  RegisterStartupGraphicClasses();
  std::vector<std::string> rows;
  for (const auto& row : TFileFormatsList::Instance().Rows())
    rows.push_back(row.Extension + " " + row.Class.Name);
  const std::vector<std::string> expected = {"wmf TMetafile", "emf TMetafile", "ico TIcon",
                                             "bmp TBitmap", "png TPNGObject"};
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace tessaro
