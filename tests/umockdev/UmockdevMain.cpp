// The umockdev tests must run with libumockdev-preload.so.0 preloaded. Rather
// than rely on the test runner's environment, main() re-executes this binary
// with the preload (and, under AddressSanitizer, verify_asan_link_order=0)
// when it is not there yet.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "emulator/umockdev/UmockdevPrinter.h"

using vantrel::emulator::umockdev::ApplyUmockdevEnvironment;

namespace {
bool PreloadLoaded()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libumockdev-preload") != std::string::npos)
            return true;
    }
    return false;
}
}  // namespace

int main(int argc, char** argv)
{
    if (!PreloadLoaded()) {
        if (std::getenv("VANTREL_UMOCKDEV_REEXEC")) {
            std::fprintf(stderr, "umockdev_tests: libumockdev-preload.so.0 did not load\n");
            return 1;
        }
        ::setenv("VANTREL_UMOCKDEV_REEXEC", "1", 1);
        ApplyUmockdevEnvironment("");
        ::unsetenv("UMOCKDEV_DIR");  // each test makes its own testbed
        ::execv("/proc/self/exe", argv);
        std::perror("umockdev_tests: re-exec");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
