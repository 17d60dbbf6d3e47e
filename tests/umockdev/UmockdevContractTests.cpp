// The transport contract (tests/transport/TransportContract.h) over the real
// libusb path and printers emulated through umockdev.
#include "transport/TransportContract.h"
#include "umockdev/UmockdevHarness.h"

INSTANTIATE_TEST_SUITE_P(
    Umockdev, TransportContract,
    ::testing::Values(HarnessFactory([] { return std::unique_ptr<BusHarness>(new UmockdevHarness()); })),
    [](const ::testing::TestParamInfo<HarnessFactory>&) { return std::string("libusb"); });

#include "transport/ActionContract.h"

INSTANTIATE_TEST_SUITE_P(
    Umockdev, ActionContract,
    ::testing::Values(ActionHarnessFactory([] { return std::unique_ptr<BusHarness>(new UmockdevHarness()); })),
    [](const ::testing::TestParamInfo<ActionHarnessFactory>&) { return std::string("libusb"); });
