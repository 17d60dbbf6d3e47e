#include "core/EmulatedHarness.h"
#include "transport/TransportContract.h"

INSTANTIATE_TEST_SUITE_P(EmulatedBus, TransportContract,
                         ::testing::Values(HarnessFactory([] { return std::make_unique<EmulatedHarness>(); })),
                         [](const ::testing::TestParamInfo<HarnessFactory>&) { return std::string("inprocess"); });

TEST(EmulatedBusTransport, NoHandleOutlivesARequest)
{
    EmulatedHarness harness;
    harness.AddPrinter();
    ParameterStore store;
    PipeTransport link(harness.Bus(), store.MaaMessage);
    ASSERT_EQ(link.WritePipe(maa::StartHeader, 10), 1);
    uint8_t ack[8];
    ASSERT_EQ(link.ReadPipe(ack, 8), 1);
    EXPECT_EQ(harness.bus.OpenCount(), 2);
    EXPECT_EQ(harness.bus.OpenPortsNow(), 0);
}
