// The entry of every test program: start-up registrations, then the tests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "MetafilePlayer.h"
#include "Startup.h"

int main(int argc, char** argv) {
  // Window tests draw offscreen unless told otherwise, also when ctest lists them.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tessaro::RegisterStartupGraphicClasses();
  tessaro::RegisterMetafilePlayer();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
