// The main of the test programs that run launchers or look processes up by name: each test runs
// apart from the rest of the machine (support/process_namespaces.h).
#include <gtest/gtest.h>

#include "support/process_namespaces.h"

int main(int argc, char** argv) {
  testing_support::runApartFromTheMachine(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
