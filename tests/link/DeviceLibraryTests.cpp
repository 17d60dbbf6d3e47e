/*
 * Tests DeviceLibrary's Initialise, ProbePrinter, Probe and DeviceId over emulated printers. The
 * fixture owns a harness, a sink that records each message shown, and two strings that collect the
 * diagnostics' debugger and standard output. The cases cover a library without a bus, no printer
 * at all, a busy printer passed over in favour of the next one, device-ID answers of many shapes,
 * a failing device-ID request, and a printer that may not be opened. Initialise must succeed
 * before any probe, and each test checks the exact message texts and output lines.
 */
#include <gtest/gtest.h>

#include "support/EmulatedHarness.h"
#include "link/DeviceLibrary.h"
#include "link/MessageSink.h"
#include "store/ParameterStore.h"

using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;
using vantrel::link::DeviceLibrary;
using vantrel::link::Diagnostics;
using vantrel::link::MessageSink;
using vantrel::store::ParameterStore;

namespace {
// Keeps the messages in the order shown, so a test can compare the whole list at once.
struct RecordingSink : MessageSink {
    void ShowMessage(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

struct ProbeFixture : ::testing::Test {
    EmulatedHarness harness;
    RecordingSink messages;
    ParameterStore store;
    std::string debuggerOutput;
    std::string standardOutput;

    // Passing false gives the library a null bus, which it treats as a library that cannot load;
    // the diagnostics append to the fixture's strings, so output builds up across calls.
    DeviceLibrary MakeLibrary(bool loads = true)
    {
        Diagnostics diagnostics;
        diagnostics.debuggerOutput = [this](const std::string& t) { debuggerOutput += t; };
        diagnostics.standardOutput = [this](const std::string& t) { standardOutput += t; };
        return DeviceLibrary(loads ? &harness.Bus() : nullptr, messages, diagnostics);
    }
};
}  // namespace

TEST_F(ProbeFixture, LibraryThatCannotLoadSaysSo)
{
    DeviceLibrary library = MakeLibrary(false);
    EXPECT_FALSE(library.Initialise());
    // The only message is this exact text, with nothing shown before it.
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Initialize failed-orbalink.dll"});
}

TEST_F(ProbeFixture, NoPrinterGivesOneMessageAndNoTraffic)
{
    DeviceLibrary library = MakeLibrary();
    ASSERT_TRUE(library.Initialise());
    // With no printer on the bus the probe returns -1, shows one message and leaves the device ID
    // empty.
    EXPECT_EQ(library.ProbePrinter(), -1);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Printer not responding!"});
    EXPECT_EQ(library.DeviceId(), "");
}

// The held printer is passed over as the transport's search passes it over,
// with its line on the standard output.
TEST_F(ProbeFixture, BusyPrinterDoesNotAnswerButTheNextOneDoes)
{
    EmulatorFaults busy;
    busy.busy = true;
    // The busy printer comes first, so the probe has to pass it over to reach the second one.
    harness.AddPrinter().SetFaults(busy);
    EmulatorConfig second;
    second.deviceId = "MFG:B;MDL:Second;";
    PrinterEmulator& other = harness.AddPrinter(second);
    DeviceLibrary library = MakeLibrary();
    ASSERT_TRUE(library.Initialise());
    EXPECT_EQ(library.ProbePrinter(), 0);
    EXPECT_EQ(library.DeviceId(), "MFG:B;MDL:Second;");
    // The probe only reads the device ID, so the printer it chose receives no requests and no port
    // is left open afterwards.
    EXPECT_EQ(other.RequestCount(), 0);       // no bulk traffic
    EXPECT_EQ(harness.bus.OpenPortsNow(), 0);  // the probe keeps nothing claimed
    // The whole standard output is the single line for the busy printer passed over, with -6 as
    // the error number.
    EXPECT_EQ(standardOutput, "\r\nInvalide Device Handle(GetLastError=-6)!!");
}

TEST_F(ProbeFixture, DeviceIdAnswersOfEveryShape)
{
    std::string longId(400, 'x');
    struct Case {
        const char* name;
        bool raw;
        Bytes answer;
        bool littleEndian;
        std::string id;
        std::string expected;
    };
    // The prefix declares 0x7FFF (32767) bytes while only the 6 characters "MDL:Z;" arrive, so
    // only what arrived is kept.
    Bytes declaredTooLong = {0x7F, 0xFF, 'M', 'D', 'L', ':', 'Z', ';'};
    // The 400-character ID comes back as 255 characters; a zero byte ends the text at "AB"; an
    // empty answer gives an empty ID; either byte order of the length gives the whole text.
    const Case cases[] = {
        {"big-endian length", false, {}, false, "MFG:X;MDL:M1;", "MFG:X;MDL:M1;"},
        {"length in the wrong byte order", false, {}, true, "MFG:X;MDL:M1;", "MFG:X;MDL:M1;"},
        {"longer than the buffer", false, {}, false, longId, std::string(255, 'x')},
        {"length beyond what arrived", true, declaredTooLong, false, "", "MDL:Z;"},
        {"nothing at all", true, {}, false, "", ""},
        {"zero byte inside", true, {0x00, 0x07, 'A', 'B', 0x00, 'C', 'D'}, false, "", "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness for each case, so printers added by earlier cases do not come before
        // this one.
        EmulatedHarness local;
        EmulatorConfig config;
        config.deviceId = c.id;
        config.rawDeviceIdSet = c.raw;
        config.rawDeviceId = c.answer;
        config.deviceIdLengthLittleEndian = c.littleEndian;
        local.AddPrinter(config);
        DeviceLibrary library(&local.Bus(), messages);
        ASSERT_TRUE(library.Initialise());
        EXPECT_EQ(library.ProbePrinter(), 0);
        EXPECT_EQ(library.DeviceId(), c.expected);
    }
}

// The probe still returns 0 when only the device-ID request fails; the ID is simply empty.
TEST_F(ProbeFixture, FailingDeviceIdRequestLeavesTheIdEmpty)
{
    EmulatorFaults faults;
    faults.deviceIdFails = true;
    harness.AddPrinter().SetFaults(faults);
    DeviceLibrary library = MakeLibrary();
    ASSERT_TRUE(library.Initialise());
    EXPECT_EQ(library.ProbePrinter(), 0);
    EXPECT_EQ(library.DeviceId(), "");
}

// A printer that may not be opened names the udev rule, and its missing
// permission stays the probe's cause whatever else fails beside it: the fix
// the user needs is the rule, not a wait for a busy printer.
TEST_F(ProbeFixture, PermissionProblemNamesTheUdevRule)
{
    EmulatorFaults denied;
    denied.accessDenied = true;
    EmulatorFaults busy;
    busy.busy = true;
    // The denied printer alone, and before and after a busy one, so the order of the search cannot
    // change the cause.
    const struct {
        const char* name;
        std::vector<EmulatorFaults> printers;
    } cases[] = {
        {"alone", {denied}},
        {"before a busy printer", {denied, busy}},
        {"after a busy printer", {busy, denied}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedHarness local;
        for (const EmulatorFaults& faults : c.printers)
            local.AddPrinter().SetFaults(faults);
        // The fixture's strings collect output across all cases, so they are cleared before each
        // case is checked.
        debuggerOutput.clear();
        standardOutput.clear();
        Diagnostics diagnostics;
        diagnostics.debuggerOutput = [this](const std::string& t) { debuggerOutput += t; };
        diagnostics.standardOutput = [this](const std::string& t) { standardOutput += t; };
        DeviceLibrary library(&local.Bus(), messages, diagnostics);
        ASSERT_TRUE(library.Initialise());
        // Probe returns the full outcome rather than ProbePrinter's number, so the cause can be
        // inspected.
        vantrel::link::ActionOutcome outcome = library.Probe();
        EXPECT_FALSE(outcome.Complete());
        // Even with a busy printer beside it, the cause is the missing permission and never busy,
        // and the debugger output names the udev rules file.
        EXPECT_TRUE(outcome.cause.NoPermission()) << outcome.cause.Summary();
        EXPECT_FALSE(outcome.cause.PrinterBusy());
        EXPECT_NE(debuggerOutput.find("70-vantrel-tool.rules"), std::string::npos) << debuggerOutput;
        // The search's line for the printer passed over.
        EXPECT_NE(standardOutput.find("\r\nInvalide Device Handle(GetLastError=-3)!!"), std::string::npos)
            << standardOutput;
    }
}
