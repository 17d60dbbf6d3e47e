/*
 * Runs the same transport checks against every bus that a harness factory supplies, driving a
 * PipeTransport over that bus against emulated printers. Each test gets a fresh harness in SetUp,
 * adds printers and sets their faults, and then goes through Link(), which builds the transport on
 * first use. Diagnostics the transport emits are gathered in two strings that the tests compare
 * with exact texts. Status texts are also compared as they stand, with their leading line break
 * and trailing spaces.
 */
#pragma once
// Transport behaviour every bus must show. Include in exactly one source file
// of a test binary and instantiate TransportContract with a harness factory:
//   INSTANTIATE_TEST_SUITE_P(MyBus, TransportContract, ::testing::Values(HarnessFactory(...)));
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "store/ParameterStore.h"
#include "transport/BusHarness.h"

using HarnessFactory = std::function<std::unique_ptr<BusHarness>()>;

class TransportContract : public ::testing::TestWithParam<HarnessFactory> {
protected:
    // Each call makes a new harness from the factory parameter; the fault-case test calls it again
    // for every case so that each case starts from an empty bus.
    void SetUp() override { harness = GetParam()(); }

    vantrel::link::PipeTransport& Link()
    {
        // The transport is made once per fixture and reused until link is reset, so all calls in a
        // test share one transport and its status text.
        if (!link) {
            vantrel::link::Diagnostics diagnostics;
            // Both callbacks append to fixture members, so a test sees all output since the
            // transport was made, not just that of the last call.
            diagnostics.debuggerOutput = [this](const std::string& text) { debuggerOutput += text; };
            diagnostics.standardOutput = [this](const std::string& text) { standardOutput += text; };
            link = std::make_unique<vantrel::link::PipeTransport>(harness->Bus(), diagnostics);
            // Reads and writes both take the harness's time-out, which keeps the failing and
            // timed-out cases short on real buses.
            link->timeouts.readMs = link->timeouts.writeMs = harness->TimeoutMs();
        }
        return *link;
    }

    // Sends the first 10 bytes of StartHeader; the tests expect 1 when the write went through and
    // 0 when it failed.
    int32_t WriteStartHeader() { return Link().WritePipe(vantrel::maa::StartHeader, 10); }

    std::unique_ptr<BusHarness> harness;
    vantrel::store::ParameterStore store;
    std::unique_ptr<vantrel::link::PipeTransport> link;
    std::string debuggerOutput;
    std::string standardOutput;
};

TEST_P(TransportContract, WithoutPrinterEveryRequestFailsWithItsText)
{
    uint8_t buffer[8];
    EXPECT_EQ(WriteStartHeader(), 0);
    EXPECT_EQ(Link().StatusText(), "\r\n === Command Write Fail!!! ===  ");
    EXPECT_EQ(Link().ReadPipe(buffer, 8), 0);
    EXPECT_EQ(Link().StatusText(), "\r\n === Not complete ERROR(3)!!! ===  ");
    // The check looks for the text anywhere in the debugger output, because other lines may come
    // before or after it.
    EXPECT_NE(debuggerOutput.find("\r\nGetLastError=259"), std::string::npos) << debuggerOutput;
    EXPECT_EQ(standardOutput, "");
}

TEST_P(TransportContract, WriteGoesOutWholeAndReadDeliversTheReply)
{
    vantrel::emulator::PrinterEmulator& printer = harness->AddPrinter();
    ASSERT_EQ(WriteStartHeader(), 1);
    uint8_t ack[8] = {};
    ASSERT_EQ(Link().ReadPipe(ack, 8), 1);
    ASSERT_EQ(printer.OutTransfers().size(), 1u);
    EXPECT_EQ(printer.OutTransfers()[0], vantrel::link::Bytes(vantrel::maa::StartHeader, vantrel::maa::StartHeader + 10));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ack), 7), "MAA-ACK");
    EXPECT_EQ(Link().StatusText(), "");
}

TEST_P(TransportContract, BusyFirstPrinterIsSkippedForTheSecond)
{
    vantrel::emulator::PrinterEmulator& first = harness->AddPrinter();
    vantrel::emulator::EmulatorFaults busy;
    busy.busy = true;
    first.SetFaults(busy);
    vantrel::emulator::PrinterEmulator& second = harness->AddPrinter();

    // The busy first printer gets no transfer and the header reaches the second, while the refusal
    // of the first shows up only on standard output.
    ASSERT_EQ(WriteStartHeader(), 1);
    EXPECT_TRUE(first.OutTransfers().empty());
    EXPECT_EQ(second.OutTransfers().size(), 1u);
    EXPECT_EQ(standardOutput, "\r\nInvalide Device Handle(GetLastError=-6)!!");
}

TEST_P(TransportContract, ZeroByteReadsAreRepeatedButNotForever)
{
    vantrel::emulator::PrinterEmulator& printer = harness->AddPrinter();
    vantrel::emulator::EmulatorFaults faults;
    faults.zeroByteAt = 1;  // the read after the header write
    faults.zeroByteRepeats = 3;
    printer.SetFaults(faults);
    uint8_t ack[8];
    ASSERT_EQ(WriteStartHeader(), 1);
    EXPECT_EQ(Link().ReadPipe(ack, 8), 1);

    printer.ClearLog();
    faults.zeroByteRepeats = 1000;  // a printer that never sends data
    printer.SetFaults(faults);
    ASSERT_EQ(WriteStartHeader(), 1);
    // With 1000 zero-byte replies queued, the read gives up and returns 0, so the repeats are
    // bounded below that count.
    EXPECT_EQ(Link().ReadPipe(ack, 8), 0);
    EXPECT_EQ(Link().StatusText(), "\r\n === Not complete ERROR(3)!!! ===  ");
}

TEST_P(TransportContract, ShortReadIsASuccess)
{
    vantrel::emulator::PrinterEmulator& printer = harness->AddPrinter();
    vantrel::emulator::EmulatorFaults faults;
    faults.shortReadAt = 1;
    printer.SetFaults(faults);
    uint8_t ack[8];
    ASSERT_EQ(WriteStartHeader(), 1);
    // A reply shorter than the 8-byte buffer still counts as a successful read.
    EXPECT_EQ(Link().ReadPipe(ack, 8), 1);
}

TEST_P(TransportContract, FailedTimedOutAndUnpluggedRequestsFailAlike)
{
    struct Case {
        const char* name;
        vantrel::emulator::EmulatorFaults faults;
        int32_t writeResult;
    };
    vantrel::emulator::EmulatorFaults failedWrite;
    failedWrite.failAt = 0;
    vantrel::emulator::EmulatorFaults failedRead;
    failedRead.failAt = 1;
    vantrel::emulator::EmulatorFaults timedOutRead;
    timedOutRead.timeoutAt = 1;
    vantrel::emulator::EmulatorFaults unplugged;
    unplugged.unplugFrom = 1;  // between the write and the read
    const Case cases[] = {
        {"failed write", failedWrite, 0},
        {"failed read", failedRead, 1},
        {"timed-out read", timedOutRead, 1},
        {"unplugged before the read", unplugged, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp swaps in a new harness, and link.reset makes the next Link() build a transport
        // over the new harness's bus.
        SetUp();
        link.reset();
        vantrel::emulator::PrinterEmulator& printer = harness->AddPrinter();
        printer.SetFaults(c.faults);
        EXPECT_EQ(WriteStartHeader(), c.writeResult);
        // A failed write ends its case, and no read is tried after it.
        if (c.writeResult == 0) {
            EXPECT_EQ(Link().StatusText(), "\r\n === Command Write Fail!!! ===  ");
            continue;
        }
        uint8_t ack[8];
        EXPECT_EQ(Link().ReadPipe(ack, 8), 0);
        EXPECT_EQ(Link().StatusText(), "\r\n === Not complete ERROR(3)!!! ===  ");
    }
}

TEST_P(TransportContract, DeviceIdComesBackFromTheProbeRequest)
{
    vantrel::emulator::EmulatorConfig config;
    config.deviceId = "MFG:X;MDL:M1;CMD:Y;";
    harness->AddPrinter(config);
    std::string path;
    std::unique_ptr<vantrel::link::UsbPrinterPort> port = Link().OpenPrinterInterface(path);
    ASSERT_TRUE(port);
    uint8_t reply[256] = {};
    int transferred = 0;
    ASSERT_EQ(port->GetDeviceId(reply, sizeof reply, transferred, harness->TimeoutMs()), vantrel::link::UsbOk);
    // The reply is a 2-byte length followed by the 19-character id.
    ASSERT_EQ(transferred, 2 + 19);
    EXPECT_EQ(reply[0], 0);
    // The length is sent high byte first and counts its own two bytes: 0 and 21, that is 2 + 19.
    EXPECT_EQ(reply[1], 21);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply) + 2, 19), "MFG:X;MDL:M1;CMD:Y;");
}
