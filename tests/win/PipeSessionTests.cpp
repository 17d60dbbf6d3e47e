// Whole printer actions over the Windows bus and named pipes give the same
// store, the same bytes on the wire and the same backup as over the
// in-process bus, which the Linux suites check against libusb.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "backup/BackupFile.h"
#include "backup/BackupRecord.h"
#include "backup/ParameterBlockSend.h"
#include "support/EmulatedHarness.h"
#include "link/DeviceLibrary.h"
#include "link/MessageSink.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/DirectSettingsSend.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"
#include "win/PipeHarness.h"

using vantrel::backup::RecordFromStore;
using vantrel::backup::SendParameterBlock;
using vantrel::backup::StoreRecordBytes;
using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;
using vantrel::link::DeviceLibrary;
using vantrel::link::Diagnostics;
using vantrel::link::MessageSink;
using vantrel::link::PipeTransport;
using vantrel::link::PrinterInterfaceInfo;
using vantrel::maa::MaaSession;
using vantrel::params::DirectSettings;
using vantrel::params::InformationQueries;
using vantrel::params::SendDirectSettings;
using vantrel::store::ParameterStore;

namespace {
struct NoMessages : MessageSink {
    void ShowMessage(const std::string& text) override { shown += text; }
    std::string shown;
};

// The probe, the start-up read, a Direct Setting send and the Backup send, as the program runs them.
struct Outcome {
    ParameterStore store;
    Bytes backup;
    std::vector<Bytes> outTransfers;
    Bytes receivedBlock;
    std::string messages;
    std::string model;
    std::string status;  // the session's status text at the end
};

Outcome RunActions(BusHarness& harness)
{
    Outcome outcome;
    PrinterEmulator& printer = harness.AddPrinter(DemoPrinterConfig());
    ParameterStore& store = outcome.store;
    NoMessages messages;
    DeviceLibrary library(&harness.Bus(), messages, Diagnostics::Silent());
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    MaaSession session(link);
    InformationQueries queries(session, store);
    EXPECT_TRUE(library.Initialise());
    EXPECT_EQ(library.ProbePrinter(), 0);
    store.deviceId = library.DeviceId();
    queries.ReadAtStartup();
    outcome.model = queries.ModelText();
    outcome.backup = StoreRecordBytes(RecordFromStore(store));
    SendDirectSettings(session, DirectSettings{"SN-77", "10.1.2.3", "10.1.2.1"});
    store.parameterBlock[0] ^= 0xFF;
    SendParameterBlock(session, store);
    outcome.status = session.StatusText();
    outcome.outTransfers = printer.OutTransfers();
    outcome.receivedBlock = printer.ReceivedBlock();
    outcome.messages = messages.shown;
    return outcome;
}
}  // namespace

TEST(PipeSession, ActionsMatchTheInProcessBusByteForByte)
{
    EmulatedHarness inProcess;
    PipeHarness pipes;
    Outcome expected = RunActions(inProcess);
    Outcome got = RunActions(pipes);

    EXPECT_EQ(got.messages, "");
    EXPECT_EQ(got.status.find("Fail"), std::string::npos) << got.status;
    EXPECT_EQ(got.store.deviceId, expected.store.deviceId);
    EXPECT_EQ(got.model, "Vantrel LX-4200");  // the model, taken from the device ID
    EXPECT_EQ(got.store.serialNumber, expected.store.serialNumber);
    EXPECT_EQ(got.store.ipAddress, expected.store.ipAddress);
    EXPECT_EQ(got.store.gateway, expected.store.gateway);
    EXPECT_EQ(got.store.systemData, expected.store.systemData);
    EXPECT_EQ(got.store.errorLogData, expected.store.errorLogData);
    EXPECT_EQ(got.store.parameterBlockLength, 200u);
    EXPECT_EQ(got.backup, expected.backup);
    EXPECT_EQ(got.outTransfers, expected.outTransfers);
    EXPECT_EQ(got.receivedBlock, expected.receivedBlock);
    EXPECT_EQ(got.receivedBlock.size(), 200u);
}

// A printer unplugged in the middle of the read: the rest of the read fails
// fast with the usual texts, and the next read finds it again.
TEST(PipeSession, UnpluggedPrinterFailsTheRestAndIsFoundAgain)
{
    PipeHarness harness;
    PrinterEmulator& printer = harness.AddPrinter(DemoPrinterConfig());
    EmulatorFaults unplug;
    unplug.unplugFrom = 5;
    printer.SetFaults(unplug);
    ParameterStore store;
    PipeTransport link(harness.Bus(), Diagnostics::Silent());
    link.timeouts.readMs = link.timeouts.writeMs = harness.TimeoutMs();
    MaaSession session(link);
    InformationQueries queries(session, store);
    queries.ReadOnRefresh();
    EXPECT_EQ(printer.RequestCount(), 6);
    EXPECT_EQ(session.StatusText(), "\r\n === Tail Command Write Fail!!! ===  ");
    EXPECT_EQ(store.ipAddressValid, 1);
    EXPECT_EQ(store.gatewayValid, 0);

    // Plugged in again: once its pipes are back, the next read finds it.
    printer.PlugInAgain();
    std::vector<PrinterInterfaceInfo> present;
    for (int wait = 0; wait < 500 && present.empty(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        harness.Bus().ListPrinterInterfaces(present);
    }
    queries.ReadOnRefresh();
    EXPECT_EQ(store.gatewayValid, 1);
    EXPECT_EQ(store.systemData.size(), DemoPrinterConfig().reports[0].size());
}
