// vantrel list, info and set, the global options and the exit statuses.
#include "cli/CliHarness.h"

#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"

using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;

namespace {
using nlohmann::json;

// Returns the demo printer's configuration with only the device ID string replaced, so each
// printer in a test reports its own MFG/MDL/SN fields.
EmulatorConfig WithDeviceId(const std::string& deviceId)
{
    EmulatorConfig config = DemoPrinterConfig();
    config.deviceId = deviceId;
    return config;
}

// Takes a pointer to one bool member of EmulatorFaults and sets just that member. For example,
// Fault(&EmulatorFaults::busy) gives default faults with busy true and every other field left as
// constructed.
EmulatorFaults Fault(bool EmulatorFaults::*which)
{
    EmulatorFaults faults;
    faults.*which = true;
    return faults;
}
}  // namespace

// Seven printers, one for each status and sharing case, are checked through list --json and then
// through the text form. The paths usb:1-1:1.0 to usb:1-7:1.0 follow the order of the AddPrinter
// calls, as the expected array shows.
TEST_F(CliTest, ListShowsEveryInterfaceWithItsStatusAndDeviceIdFields)
{
    harness.AddPrinter(WithDeviceId("MFG:Vantrel;MDL:LX-4200;SN:A1;"));
    // This row uses the long keys MANUFACTURER/MODEL/SERIALNUMBER. The printer is busy, so its
    // expected row has null fields, and the long keys are not exercised here.
    harness.AddPrinter(WithDeviceId("MANUFACTURER:Other Co;MODEL:Z 9;SERIALNUMBER:Z-77;")).SetFaults(
        Fault(&EmulatorFaults::busy));
    harness.AddPrinter(WithDeviceId("MFG:Vantrel;MDL:LX-4300;")).SetFaults(Fault(&EmulatorFaults::accessDenied));
    // A leading space, lower-case keys and the key sern still give Lower, Case and S-3 in the
    // fourth expected row.
    harness.AddPrinter(WithDeviceId(" mfg:Lower;mdl:Case;sern:S-3;"));
    // Beside the rest of the desktop: exported to another machine, imported
    // from one, printing a job through the kernel driver.
    harness.AddPrinter(WithDeviceId("MFG:Vantrel;MDL:LX-4200;SN:E5;")).HostDriver().Export();
    // An imported printer lists as ready with sharing remote and keeps its fields. The exported
    // one at usb:1-5 lists with null fields.
    harness.AddPrinter(WithDeviceId("MFG:Vantrel;MDL:LX-4200;SN:R6;")).HostDriver().SetRemote(true);
    PrinterEmulator& printing = harness.AddPrinter(WithDeviceId("MFG:Vantrel;MDL:LX-4200;SN:P7;"));
    // A device file held by a job makes the printer busy, yet its fields still appear in the
    // seventh row. The faulted busy printer at usb:1-2 shows null fields instead.
    printing.HostDriver().OpenDeviceFile("cat (process 12)");

    CliRun run = Vantrel({"list", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    json list = json::parse(run.out);
    ASSERT_EQ(list.size(), 7u);
    const json expected = json::parse(R"([
        {"path": "usb:1-1:1.0", "status": "ready", "sharing": "local", "manufacturer": "Vantrel", "model": "LX-4200", "serial": "A1"},
        {"path": "usb:1-2:1.0", "status": "busy", "sharing": "local", "manufacturer": null, "model": null, "serial": null},
        {"path": "usb:1-3:1.0", "status": "no-permission", "sharing": "local", "manufacturer": null, "model": null, "serial": null},
        {"path": "usb:1-4:1.0", "status": "ready", "sharing": "local", "manufacturer": "Lower", "model": "Case", "serial": "S-3"},
        {"path": "usb:1-5:1.0", "status": "exported", "sharing": "exported", "manufacturer": null, "model": null, "serial": null},
        {"path": "usb:1-6:1.0", "status": "ready", "sharing": "remote", "manufacturer": "Vantrel", "model": "LX-4200", "serial": "R6"},
        {"path": "usb:1-7:1.0", "status": "busy", "sharing": "local", "manufacturer": "Vantrel", "model": "LX-4200", "serial": "P7"}])");
    // The whole array is compared, so extra keys, missing keys and null versus string all count.
    EXPECT_EQ(list, expected);
    // Listing moved no driver and cut no job.
    for (const auto& printer : harness.printers) {
        // Listing must leave every kernel driver attached and must not cut a job.
        EXPECT_EQ(printer->HostDriver().Counts().detaches, 0);
        EXPECT_EQ(printer->HostDriver().Counts().jobsCut, 0);
    }
    // The job's holder is still the same after both list runs.
    EXPECT_EQ(printing.HostDriver().DeviceFileHolder(), "cat (process 12)");

    CliRun text = Vantrel({"list"});
    EXPECT_EQ(text.status, 0);
    // Column widths are fixed, and a field the printer did not report prints as "-" (see the
    // usb:1-5 line).
    EXPECT_NE(text.out.find("usb:1-1:1.0      ready         MFG:Vantrel  MDL:LX-4200  SN:A1\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("usb:1-2:1.0      busy"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("usb:1-5:1.0      exported      MFG:-  MDL:-  SN:-  (exported over USB/IP)\n"),
              std::string::npos) << text.out;
    EXPECT_NE(text.out.find("SN:R6  (remote: imported over USB/IP)\n"), std::string::npos) << text.out;
}

// No printer is added in this test, so every command, list included, must end with status 3.
TEST_F(CliTest, NoPrinterIsExitStatus3ForEveryPrinterCommand)
{
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"list", "--json"}, {"info"}, {"backup", Path("b")}, {"set", "--ip", "1.2.3.4"}}) {
        SCOPED_TRACE(arguments[0]);
        CliRun run = Vantrel(arguments);
        EXPECT_EQ(run.status, 3);
        EXPECT_NE(run.err.find("vantrel: no printer found"), std::string::npos) << run.err;
    }
    // Even with status 3, list --json still prints a JSON array, here an empty one.
    EXPECT_EQ(json::parse(Vantrel({"list", "--json"}).out), json::array());

    std::ostringstream out, err;
    // With nullptr as the first member of Environment, RunVantrel reports that USB cannot be used.
    // It gives status 3, the same as when no printer is found.
    vantrel::cli::Environment noUsb{nullptr, out, err, false};
    EXPECT_EQ(vantrel::cli::RunVantrel({"info"}, noUsb), 3);
    EXPECT_NE(err.str().find("USB cannot be used"), std::string::npos);
}

TEST_F(CliTest, InfoReadsAsTheWindowProgramAndPassesEveryByteThrough)
{
    EmulatorConfig config = DemoPrinterConfig();
    // The bytes 0xE9 and 0xFF become U+00E9 and U+00FF in the JSON, one code point per byte of the
    // same value, so no byte is lost or replaced.
    config.serialNumber = "SN-\xE9\xFF";
    // The value is passed through as "FALSE", but gateway_valid is false and the text form adds
    // "(no value)".
    config.gateway = "FALSE";  // the printer has no gateway
    // Index 3 is the error log. Indexes 0 to 2 are system, network and supplies, matching the JSON
    // keys checked below.
    config.reports[3] = {"caf\xE9 \x01 end", ""};
    PrinterEmulator& printer = harness.AddPrinter(config);

    CliRun run = Vantrel({"info", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    json info = json::parse(run.out);
    EXPECT_EQ(info["model"], "Vantrel LX-4200");
    EXPECT_EQ(info["serial_number"], "SN-\u00e9\u00ff");
    EXPECT_EQ(info["serial_number_valid"], true);
    EXPECT_EQ(info["ip_address"], "192.168.0.10");
    EXPECT_EQ(info["ip_address_valid"], true);
    EXPECT_EQ(info["gateway"], "FALSE");
    EXPECT_EQ(info["gateway_valid"], false);
    EXPECT_EQ(info["reports"]["error_log"], json::parse(R"(["caf\u00e9 \u0001 end", ""])"));
    EXPECT_EQ(info["reports"]["system"].size(), config.reports[0].size());
    EXPECT_EQ(info["reports"]["network"].size(), config.reports[1].size());
    EXPECT_EQ(info["reports"]["supplies"].size(), config.reports[2].size());
    EXPECT_EQ(info["block_length"], 200);
    std::string hex = info["block_hex"];
    EXPECT_EQ(hex.substr(0, 8), "0b30557a");
    // A 200-byte block becomes 400 hex characters, two per byte.
    EXPECT_EQ(hex.size(), 400u);

    // The same requests, in the same order, as the window program's start-up read.
    EXPECT_EQ(printer.OutTransfers(), ReadAsTheWindowProgram(config).wire);

    CliRun text = Vantrel({"info"});
    ASSERT_EQ(text.status, 0);
    // The text form writes the raw bytes 0xE9 0xFF, not their UTF-8 form.
    EXPECT_NE(text.out.find("Serial number:  SN-\xE9\xFF\n"), std::string::npos);
    EXPECT_NE(text.out.find("Gateway:        FALSE  (no value)\n"), std::string::npos);
    EXPECT_NE(text.out.find("[Error Log]\ncaf\xE9 \x01 end\n\n"), std::string::npos);
    EXPECT_NE(text.out.find("Block: 200 bytes\n0b30557a"), std::string::npos);
}

TEST_F(CliTest, PrinterOptionSendsEverythingToThatPrinter)
{
    PrinterEmulator& first = harness.AddPrinter(WithDeviceId("MFG:Vantrel;MDL:First;"));
    PrinterEmulator& second = harness.AddPrinter(WithDeviceId("MFG:Vantrel;MDL:Second;"));

    CliRun run = Vantrel({"--printer", "usb:1-2:1.0", "info", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json::parse(run.out)["model"], "Second");
    // A chosen path means no request at all goes to any other printer.
    EXPECT_EQ(first.RequestCount(), 0);
    EXPECT_GT(second.RequestCount(), 0);

    // The option may also follow the command.
    EXPECT_EQ(json::parse(Vantrel({"info", "--json", "--printer", "usb:1-1:1.0"}).out)["model"], "First");

    // A path with no interface behind it is exit status 3 and is named in the message.
    CliRun missing = Vantrel({"--printer", "usb:3-1:1.0", "info"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("no printer at usb:3-1:1.0"), std::string::npos) << missing.err;

    // A chosen printer that is busy is not replaced by another one.
    first.ClearLog();
    second.SetFaults(Fault(&EmulatorFaults::busy));
    CliRun busy = Vantrel({"--printer", "usb:1-2:1.0", "info"});
    EXPECT_EQ(busy.status, 3);
    EXPECT_NE(busy.err.find("the printer at usb:1-2:1.0 could not be opened"), std::string::npos) << busy.err;
    EXPECT_EQ(first.RequestCount(), 0);
}

// Without --printer, a busy first printer is skipped silently: stderr stays empty when no trace is
// asked for.
TEST_F(CliTest, WithoutAChoiceABusyFirstPrinterIsPassedOver)
{
    harness.AddPrinter(WithDeviceId("MFG:Vantrel;MDL:First;")).SetFaults(Fault(&EmulatorFaults::busy));
    harness.AddPrinter(WithDeviceId("MFG:Vantrel;MDL:Second;"));
    CliRun run = Vantrel({"info", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(json::parse(run.out)["model"], "Second");
    EXPECT_EQ(run.err, "");

    // --trace shows the device search on standard error; standard output stays the result.
    CliRun traced = Vantrel({"--trace", "info", "--json"});
#ifdef _WIN32
    // Clears VANTREL_TRACE right after the traced run, so that no later run in this process sees
    // it.
    _putenv("VANTREL_TRACE=");
#else
    ::unsetenv("VANTREL_TRACE");
#endif
    ASSERT_EQ(traced.status, 0) << traced.err;
    EXPECT_EQ(json::parse(traced.out)["model"], "Second");
    // The busy first printer's failed open appears in the trace with the printer-facing message
    // text exactly as shown.
    EXPECT_NE(traced.err.find("Invalide Device Handle(GetLastError=-6)!!"), std::string::npos) << traced.err;
}

// Every failed step ends with status 1, and stderr gives the step, the printer's text and the
// cause. failAt counts requests from 0: 0 is the start's write, 1 its read, 2 the first command's
// write and 3 its reply read. This is why failAt 1 fails while the session is opened, on an IN
// transfer.
TEST_F(CliTest, AFailedStepIsExitStatus1AndIsNamed)
{
    // Request 2 is the write of the first command after the session start.
    const struct {
        std::vector<std::string> arguments;
        int failAt;
        // The whole of the expected stderr; it is compared exactly, with only a final newline
        // added.
        const char* message;
    } cases[] = {
        {{"info"}, 2,
         "vantrel: Reading the IP address failed\n"
         "  text:  === Write fail to send script file ===\n"
         "  cause: the bulk OUT transfer failed (usb:1-1:1.0: LIBUSB_ERROR_IO, input/output error)"},
        {{"info"}, 1,
         "vantrel: Opening the printer's session failed\n"
         "  text:  === Not complete ERROR(1)!!! ===\n"
         "  cause: the bulk IN transfer failed (usb:1-1:1.0: LIBUSB_ERROR_IO, input/output error)"},
        {{"backup", "unused"}, 3,
         "vantrel: Reading the IP address failed\n"
         "  text:  === Read fail response of script file  ===\n"
         "  cause: the bulk IN transfer failed (usb:1-1:1.0: LIBUSB_ERROR_IO, input/output error)"},
        {{"set", "--serial", "S1"}, 2,
         "vantrel: Sending the serial number failed\n"
         "  text:  === Write fail to send script file ===\n"
         "  cause: the bulk OUT transfer failed (usb:1-1:1.0: LIBUSB_ERROR_IO, input/output error)"},
        // Request 6 is the stop's acknowledgement, the last request of the send: all else went through.
        {{"set", "--serial", "S1"}, 6,
         "vantrel: Closing the printer's session failed\n"
         "  text:  === Not complete ERROR(2)!!! ===\n"
         "  cause: the bulk IN transfer failed (usb:1-1:1.0: LIBUSB_ERROR_IO, input/output error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case starts from a fresh bus and a fresh printer, so faults and request counts do
        // not carry over.
        harness.printers.clear();
        harness.bus.DetachAll();
        EmulatorFaults faults;
        faults.failAt = c.failAt;
        harness.AddPrinter(DemoPrinterConfig()).SetFaults(faults);
        CliRun run = Vantrel(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string(c.message) + "\n");
        // A failed run prints nothing on standard output.
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CliTest, SetSendsOnlyTheGivenSettingsInThePagesOrder)
{
    PrinterEmulator& printer = harness.AddPrinter(DemoPrinterConfig());
    CliRun run = Vantrel({"set", "--gateway", "10.0.0.1", "--serial", std::string(16, 'S'), "--ip", "010.0.0.020"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> expected = {
        "Flash_Vantrel_Tool(\"SET_SerialNumber\",0,\"SSSSSSSSSSSSSSSS\")",
        "Flash_Vantrel_Tool(\"SET_IP_Address\",0,\"10.0.0.20\")",
        "Flash_Vantrel_Tool(\"SET_Gateway\",0,\"10.0.0.1\")",
    };
    EXPECT_EQ(printer.Commands(), expected);
    // The confirmation lists the settings in the same order as the commands and with the same
    // normalised IP.
    EXPECT_EQ(run.out, "Sent to the printer: serial number SSSSSSSSSSSSSSSS, IP address 10.0.0.20, gateway 10.0.0.1\n");

    printer.ClearLog();
    ASSERT_EQ(Vantrel({"set", "--ip", "192.168.1.7"}).status, 0);
    EXPECT_EQ(printer.Commands(), std::vector<std::string>{"Flash_Vantrel_Tool(\"SET_IP_Address\",0,\"192.168.1.7\")"});
}

TEST_F(CliTest, BadUsageIsExitStatus2AndSendsNothing)
{
    PrinterEmulator& printer = harness.AddPrinter(DemoPrinterConfig());
    // The cases are: no arguments, an unknown command, an unknown option, backup or restore
    // without a file, --printer without a path, set without a setting, a 17-character serial, an
    // octet of 256, three octets, and a trailing letter after an otherwise valid gateway.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"info", "--bogus"},
        {"backup"},
        {"restore"},
        {"--printer"},
        {"set"},
        {"set", "--serial", std::string(17, 'S')},
        {"set", "--ip", "192.168.0.256"},
        {"set", "--gateway", "10.0.0"},
        {"set", "--ip", "1.2.3.4", "--gateway", "1.2.3.4x"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        CliRun run = Vantrel(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_FALSE(run.err.empty());
    }
    // Bad usage is caught before any request reaches the printer, across all cases.
    EXPECT_EQ(printer.RequestCount(), 0);
}

TEST_F(CliTest, HelpHasAnExampleOfEveryCommandAndVersionNamesTheProgram)
{
    CliRun help = Vantrel({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* example : {"vantrel list", "vantrel info", "vantrel --printer usb:1-2:1.0 backup",
                                "vantrel restore", "vantrel show", "vantrel set --ip"})
        EXPECT_NE(help.out.find(std::string("\n  ") + example), std::string::npos) << example;
    CliRun restoreHelp = Vantrel({"restore", "--help"});
    EXPECT_EQ(restoreHelp.status, 0);
    EXPECT_NE(restoreHelp.out.find("Example:\n  vantrel restore"), std::string::npos) << restoreHelp.out;

    CliRun version = Vantrel({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version text must begin with the program name followed by a space.
    EXPECT_EQ(version.out.rfind("vantrel ", 0), 0u) << version.out;
}
