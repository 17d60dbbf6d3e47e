/*
 * Checks InformationQueries against an emulated printer on the harness bus. Each test adds a
 * printer to the harness, runs ReadAtStartup or ReadOnRefresh, and then compares the commands and
 * transfers the printer logged, and the ParameterStore fields, with what it was configured to
 * send. Requests pass from queries through the MaaSession and the PipeTransport to the bus. The
 * results land in the shared store, which a test may preset to show which fields a read leaves
 * alone.
 */
#include <gtest/gtest.h>

#include "backup/BackupFile.h"
#include "backup/ParameterBlockSend.h"
#include "support/EmulatedHarness.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"

using vantrel::backup::RecordFromStore;
using vantrel::backup::SendParameterBlock;
using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;
using vantrel::link::Diagnostics;
using vantrel::link::PipeTransport;
using vantrel::maa::MaaSession;
using vantrel::params::InformationQueries;
using vantrel::store::LineList;
using vantrel::store::ParameterStore;

namespace {
// Builds one raw reply by letting the emulator append its text record(s) to a list, then joining
// them in order into one byte string. Tests use it to make GhostRead answer with text instead of a
// block.
Bytes FinalText(const std::string& text)
{
    std::vector<Bytes> out;
    PrinterEmulator::AppendTextRecord(out, 1, text);
    Bytes joined;
    for (auto& b : out)
        joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

class QueryTest : public ::testing::Test {
protected:
    // The members are built in declaration order, so the harness exists before link takes its bus,
    // link before session and session before queries. Reordering the fields below would hand them
    // unbuilt objects.
    QueryTest() : link(harness.Bus(), Diagnostics::Silent()), session(link), queries(session, store) {}


    EmulatedHarness harness;
    ParameterStore store;
    PipeTransport link;
    MaaSession session;
    InformationQueries queries;
};

// The first command every read sends; the startup test expects it at the head of the command list.
const std::string GetIp = "Flash_Vantrel_Tool(\"GET_IP_Address\",0,\"1\")";
}  // namespace

TEST_F(QueryTest, StartupReadSendsEveryCommandInOrder)
{
    PrinterEmulator& printer = harness.AddPrinter(DemoPrinterConfig());
    store.deviceId = DemoPrinterConfig().deviceId;
    queries.ReadAtStartup();

    EXPECT_EQ(printer.Commands(), (std::vector<std::string>{
                                      GetIp,
                                      "Flash_Vantrel_Tool(\"GET_Gateway\",0,\"1\")",
                                      "Flash_Vantrel_Tool(\"GET_SerialNumber\",0,\"1\")",
                                      "SPI_GET_SYSTEM_DATA()",
                                      "SPI_GET_NETWORK_CONFIG_DATA()",
                                      "SPI_GET_SUPPLIES_DATA()",
                                      "SPI_GET_ERROR_LOG_DATA()",
                                      "GhostRead()",
                                  }));
    // The first transfer must be the 10-byte StartHeader and the last the 9-byte StopTail, so the
    // session opens and closes around all eight commands.
    auto out = printer.OutTransfers();
    EXPECT_EQ(out.front(), Bytes(vantrel::maa::StartHeader, vantrel::maa::StartHeader + 10));
    EXPECT_EQ(out.back(), Bytes(vantrel::maa::StopTail, vantrel::maa::StopTail + 9));

    EmulatorConfig demo = DemoPrinterConfig();
    EXPECT_EQ(queries.ModelText(), "Vantrel LX-4200");
    EXPECT_EQ(store.deviceId, demo.deviceId);  // the device ID stays whole
    EXPECT_EQ(store.ipAddress, "192.168.0.10");
    EXPECT_EQ(store.ipAddressValid, 1);
    EXPECT_EQ(store.serialNumber, demo.serialNumber);
    // The store keeps report lines as sent, except that a line that is only "\n" is expected back
    // as "\r\n".
    LineList expectedSystem;
    for (const std::string& line : demo.reports[0])
        expectedSystem.push_back(line == "\n" ? "\r\n" : line);
    EXPECT_EQ(store.systemData, expectedSystem);
    EXPECT_EQ(store.errorLogData, demo.reports[3]);
    // ASSERT ends the test if the length is not 200, before the demo block is compared with the
    // start of the stored block.
    ASSERT_EQ(store.parameterBlockLength, 200u);
    EXPECT_TRUE(std::equal(demo.block.begin(), demo.block.end(), store.parameterBlock.begin()));
}

// ipAddress always holds the reply verbatim. The flag is 0 only for exactly "true" or "false" in
// any letter case. Empty text, or text with surrounding spaces or CRLF, still counts as an address
// (flag 1).
TEST_F(QueryTest, ParameterFlags)
{
    struct Case {
        std::string reply;
        int32_t flag;
    };
    const Case cases[] = {
        {"192.168.0.10", 1}, {"true", 0}, {"TRUE", 0},    {"False", 0},
        {"fAlSe", 0},        {"", 1},     {"TRUE\r\n", 1}, {" FALSE", 1},
    };
    PrinterEmulator& printer = harness.AddPrinter();
    // One printer is reused: each pass swaps its config and refreshes again, so every case also
    // shows that the previous reply is overwritten.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EmulatorConfig config = printer.Config();
        config.ipAddress = c.reply;
        printer.SetConfig(config);
        queries.ReadOnRefresh();
        EXPECT_EQ(store.ipAddress, c.reply);
        EXPECT_EQ(store.ipAddressValid, c.flag);
    }
}

// With no printer attached, the three text fields become "FALSE" and their flags 0. The list and
// block fields keep whatever the store already held.
TEST_F(QueryTest, NoPrinterGivesFalseEverywhereAndKeepsLists)
{
    store.systemData = {"earlier"};
    store.parameterBlockLength = 2;
    queries.ReadOnRefresh();
    EXPECT_EQ(store.ipAddress, "FALSE");
    EXPECT_EQ(store.gateway, "FALSE");
    EXPECT_EQ(store.serialNumber, "FALSE");
    EXPECT_EQ(store.ipAddressValid + store.gatewayValid + store.serialNumberValid, 0);
    EXPECT_EQ(store.systemData, LineList{"earlier"});
    EXPECT_EQ(store.parameterBlockLength, 2u);
}

// A failing read affects only its own field. The other reports and the IP address still update,
// while the supplies lines and the model read at startup stay as they were.
TEST_F(QueryTest, FailingReportOnRefreshKeepsTheOldLinesAndTheModel)
{
    PrinterEmulator& printer = harness.AddPrinter(DemoPrinterConfig());
    store.deviceId = DemoPrinterConfig().deviceId;
    queries.ReadAtStartup();
    LineList before = store.suppliesData;
    std::string model = queries.ModelText();

    EmulatorConfig config = printer.Config();
    config.reports[0] = {"new system line"};
    config.ipAddress = "10.0.0.9";
    config.rawReplies["SPI_GET_SUPPLIES_DATA()"] = {};  // the printer says nothing: the read times out
    printer.SetConfig(config);
    queries.ReadOnRefresh();

    EXPECT_EQ(store.systemData, LineList{"new system line"});
    EXPECT_EQ(store.ipAddress, "10.0.0.9");
    EXPECT_EQ(store.suppliesData, before);
    EXPECT_EQ(queries.ModelText(), model);
}

// On refresh, a text reply where the block was expected leaves both the block bytes and the length
// untouched. Compare the startup case below, where that reply yields length 0.
TEST_F(QueryTest, NoBlockLeavesTheParameterBlockAlone)
{
    PrinterEmulator& printer = harness.AddPrinter();
    EmulatorConfig config;
    config.rawReplies["GhostRead()"] = {FinalText("no block today")};
    printer.SetConfig(config);
    store.parameterBlock[0] = 0xAB;
    store.parameterBlockLength = 1;
    queries.ReadOnRefresh();
    EXPECT_EQ(store.parameterBlock[0], 0xAB);
    EXPECT_EQ(store.parameterBlockLength, 1u);
}

// A printer that announced an empty block, or sent none at all: the block
// read is empty, and nothing of some default length is saved or sent back.
TEST_F(QueryTest, NoBlockFromThePrinterIsAnEmptyBlockSavedAndSentEmpty)
{
    // Each pass empties the harness and bus and resets the store, so the second pass sees only its
    // own printer and no block left from the first.
    for (bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "an empty block announced" : "no block at all");
        harness.printers.clear();
        harness.bus.DetachAll();
        store = ParameterStore{};
        EmulatorConfig config;  // its block is empty
        if (!announced)
            config.rawReplies["GhostRead()"] = {FinalText("")};
        PrinterEmulator& printer = harness.AddPrinter(config);
        queries.ReadAtStartup();
        // The session status is streamed on failure to show why the read went wrong.
        ASSERT_EQ(session.StatusText().find("==="), std::string::npos) << session.StatusText();
        EXPECT_EQ(store.parameterBlockLength, 0u);
        EXPECT_TRUE(RecordFromStore(store).parameterBlock.empty());

        printer.ClearLog();
        EXPECT_TRUE(SendParameterBlock(session, store).Applied());
        const std::vector<Bytes> out = printer.OutTransfers();
        // Guards the indexing of out[1] and out[2] below.
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ(out[1], (Bytes{0x23, 0x24, 0x25, 0x00, 0, 0, 0, 0, 0x0A}));  // the upload announces 0 bytes
        // After the zero-length announcement, the data transfer carries no bytes.
        EXPECT_TRUE(out[2].empty());
        EXPECT_TRUE(printer.ReceivedBlock().empty());
    }
}

// ModelOf takes the text after the first exact "MDL:" up to the next ';', or to the end when no
// ';' follows. It returns empty when "MDL:" is absent or nothing follows it.
TEST_F(QueryTest, ModelExtraction)
{
    struct Case {
        std::string id;
        std::string model;
    };
    const Case cases[] = {
        {"MFG:X;MDL:M1;CMD:Y;", "M1"},
        {"MFG:X;MDL:Model Without End", "Model Without End"},  // runs to the end: kept whole
        {"ABCDEF;GH", ""},                                       // no "MDL:": no model
        {"MDL:;", ""},
        {"MD", ""},
        {"", ""},
        {"mdl:lower;MDL:Upper;", "Upper"},  // exact letter case
        {"MDL:A;MDL:B;", "A"},              // first occurrence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(vantrel::params::ModelOf(c.id), c.model);
    }
}
