// The entry of every test program: start-up registrations, then the tests.
#include <gtest/gtest.h>

#include "Startup.h"

int main(int argc, char** argv) {
  tessaro::RegisterStartupGraphicClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
