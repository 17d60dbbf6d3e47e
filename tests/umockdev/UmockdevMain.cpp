// The umockdev tests must run with libumockdev-preload.so.0 preloaded. Rather
// than rely on the test runner's environment, main() re-executes this binary
// with the preload (and, under AddressSanitizer, verify_asan_link_order=0)
// when it is not there yet.
#include <gtest/gtest.h>

#include "emulator/umockdev/UmockdevPrinter.h"

int main(int argc, char** argv)
{
    if (!vantrel::emulator::umockdev::UmockdevPreloaded()) {
        // Each test makes its own testbed.
        vantrel::emulator::umockdev::RerunUnderPreload(argv, "umockdev_tests");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
