// Test entry: every test program runs on the headless console.
#include <gtest/gtest.h>

#include "console/headless.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    HeadlessStart(4);
    return RUN_ALL_TESTS();
}
