/*
 * Drives MaaSession over a PipeTransport bound to one emulated printer and checks the bytes it
 * writes, the reply text, lines and block it returns, and the status text it leaves. Each test
 * scripts the printer's raw reply transfers for a command with Reply and injects faults with
 * Fault. Faults name a request index, counting from 0 for the command write. Cases are run one
 * after another on the same session, so several tests also show that a failure leaves the pipe
 * usable for the next command.
 */
#include <gtest/gtest.h>

#include "support/ReplyBytes.h"

#include <cstring>

#include "support/EmulatedHarness.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"

using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::PrinterEmulator;
using vantrel::link::Bytes;
using vantrel::link::Diagnostics;
using vantrel::link::PipeTransport;
using vantrel::link::ActionOutcome;
using vantrel::link::OutcomeRecorder;
using vantrel::maa::BlockUpload;
using vantrel::maa::MaaSession;
using vantrel::maa::ScriptCommand;
using vantrel::store::LineList;

namespace {
// The string's bytes without a terminator, as commands and payload texts appear on the wire.
Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A counting pattern that wraps modulo 256, for example Filled(3, 0xFE) gives FE FF 00. Distinct
// bytes let a test check which slice of a block was kept, not just its length.
Bytes Filled(std::size_t size, uint8_t first)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(first + i);
    return bytes;
}

class MaaSessionTest : public ::testing::Test {
protected:
    // Members are built in declaration order: harness, then printer on its bus, then link, then
    // the session over that link.
    MaaSessionTest() : printer(harness.AddPrinter()), link(harness.Bus(), Diagnostics::Silent()), session(link) {}


    // The rest of the printer's configuration is kept; an earlier reply for the same command is
    // replaced.
    void Reply(const std::string& command, std::vector<Bytes> transfers)
    {
        EmulatorConfig config = printer.Config();
        config.rawReplies[command] = std::move(transfers);
        printer.SetConfig(config);
    }

    // Starts from default EmulatorFaults, so each call drops the faults set before it.
    void Fault(auto setter)
    {
        EmulatorFaults faults;
        setter(faults);
        printer.SetFaults(faults);
    }

    vantrel::maa::Reply Ask(const std::string& command) { return session.Ask(ScriptCommand(command)); }
    std::string Send(const std::string& command) { return Ask(command).text; }

    // On failure lines are left as they were, which the tests check with a prefilled list.
    bool SendLines(const std::string& command, LineList& lines)
    {
        vantrel::maa::Reply reply = session.Ask(ScriptCommand(command), MaaSession::ReplyShape::Lines);
        if (reply.ok)
            lines = reply.lines;
        return reply.ok;
    }

    // The upload, and the outcome of its failures (the last text of the first).
    ActionOutcome Upload(const BlockUpload& upload)
    {
        OutcomeRecorder record;
        record.Step("upload");
        // Observe returns the observers in place, and these are put back right after, so the
        // recorder sees only this upload.
        MaaSession::Observers outer = session.Observe({nullptr, &record});
        session.Upload(upload);
        session.Observe(outer);
        return record.Finish(false);
    }

    EmulatedHarness harness;
    PrinterEmulator& printer;
    PipeTransport link;
    MaaSession session;
};
}  // namespace

// Start writes one 10-byte transfer and Stop one 9-byte transfer, with nothing else on the wire.
TEST_F(MaaSessionTest, FramingBytesOnTheWire)
{
    EXPECT_TRUE(session.Start());
    EXPECT_TRUE(session.Stop());
    auto out = printer.OutTransfers();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (Bytes{0x1B, 0x77, 0x4D, 0x41, 0x41, 0x53, 0x54, 0x41, 0x52, 0x54}));
    EXPECT_EQ(out[1], (Bytes{0x4D, 0x41, 0x41, 0x2D, 0x53, 0x54, 0x4F, 0x50, 0x0A}));
}

// Request 1 is the acknowledgement read. Coming back short, it still lets Start succeed, because
// its bytes are not checked.
TEST_F(MaaSessionTest, AcknowledgementContentIsNotExamined)
{
    Fault([](EmulatorFaults& f) { f.shortReadAt = 1; });
    EXPECT_TRUE(session.Start());
}

// An absent printer fails the first write, giving the header or tail write text. Failing request
// 1, the acknowledgement read, gives ERROR(1) for Start and ERROR(2) for Stop.
TEST_F(MaaSessionTest, FramingFailuresLeaveTheirTexts)
{
    struct Case {
        bool start;
        EmulatorFaults faults;
        const char* text;
    };
    EmulatorFaults gone;
    gone.absent = true;
    EmulatorFaults readFails;
    readFails.failAt = 1;
    const Case cases[] = {
        {true, gone, "\r\n === Header Command Write Fail!!! ===  "},
        {true, readFails, "\r\n === Not complete ERROR(1)!!! ===  "},
        {false, gone, "\r\n === Tail Command Write Fail!!! ===  "},
        {false, readFails, "\r\n === Not complete ERROR(2)!!! ===  "},
    };
    for (const Case& c : cases) {
        printer.ClearLog();
        printer.SetFaults(c.faults);
        EXPECT_FALSE(c.start ? session.Start() : session.Stop());
        EXPECT_EQ(session.StatusText(), c.text);
    }
}

TEST_F(MaaSessionTest, ParameterCommandIsSentWithItsLineFeed)
{
    Send("Flash_Vantrel_Tool(\"GET_IP_Address\",0,\"1\")");
    ASSERT_EQ(printer.OutTransfers().size(), 1u);
    EXPECT_EQ(printer.OutTransfers()[0], Text("Flash_Vantrel_Tool(\"GET_IP_Address\",0,\"1\")\n"));
}

// Header(kind, _, length): kind 1 ends the reply and kind 0 is a text record. The single reply is
// the final record's text, else the last text, else an echo of the command. Kinds 2 and 7 and zero
// or negative lengths carry no payload. In line form, the two line-feed records give a single
// "\r\n" entry.
TEST_F(MaaSessionTest, ReplyShapes)
{
    struct Case {
        const char* name;
        std::vector<Bytes> reply;
        std::string single;
        LineList lines;
    };
    const Case cases[] = {
        {"final record only", {Header(1, 0, 0)}, "\r\n*Command*: GhostRead()", {}},
        {"two texts and a final text",
         {Header(0, 0, 1), Text("X"), Header(0, 0, 1), Text("Y"), Header(1, 0, 1), Text("Z")},
         "Z",
         {"X", "Y", "Z"}},
        {"last text wins without final text", {Header(0, 0, 2), Text("AB"), Header(1, 0, 0)}, "AB", {"AB"}},
        {"line-feed records",
         {Header(0, 0, 4), Text("\nabc"), Header(1, 0, 3), Text("\nyz")},
         "\nyz",
         {"\r\n"}},
        {"ignored kinds and empty texts",
         {Header(2, 0, 99), Header(7, 5, 5), Header(0, 0, 0), Header(0, 0, 1), Text("Q"), Header(1, 0, -4)},
         "Q",
         {"Q"}},
        {"payload cut at its first zero", {Header(1, 0, 4), Bytes{'a', 0, 'b', 'c'}}, "a", {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply("GhostRead()", c.reply);
        EXPECT_EQ(Send("GhostRead()"), c.single);
        LineList lines{"old"};
        EXPECT_EQ(SendLines("GhostRead()", lines), 1);
        EXPECT_EQ(lines, c.lines);
    }
}

// Only a last piece shorter than 260 bytes is kept. For example, 4196 bytes keep bytes 4096 to
// 4195, 259 keep all, and 300 or 260 keep nothing.
TEST_F(MaaSessionTest, DataBlocksAreKeptByTheChunkRule)
{
    struct Case {
        std::size_t size;
        uint32_t expectedLength;  // 0: none kept
        std::size_t expectedOffset;
    };
    const Case cases[] = {{200, 200, 0}, {300, 0, 0}, {4196, 100, 4096}, {259, 259, 0}, {260, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<Bytes> reply;
        Bytes block = Filled(c.size, 1);
        PrinterEmulator::AppendBlock(reply, block);
        reply.push_back(Header(1, 0, 0));
        Reply("GhostRead()", reply);
        const vantrel::maa::Reply got = Ask("GhostRead()");
        if (c.expectedLength == 0) {
            EXPECT_FALSE(got.block);
        } else {
            ASSERT_TRUE(got.block);
            EXPECT_EQ(*got.block, Bytes(block.begin() + static_cast<std::ptrdiff_t>(c.expectedOffset),
                                        block.begin() + static_cast<std::ptrdiff_t>(c.expectedOffset + c.expectedLength)));
        }
    }
}

TEST_F(MaaSessionTest, BlockLargerThan64MiBIsReadToItsEndAndTheReplyStaysInStep)
{
    // 64 MiB and 100 bytes: every chunk is read (and dropped), the last one of
    // 100 bytes is kept by the chunk rule, and the headers after the block are
    // read as headers: the final record's text is the reply, and the next
    // command finds the pipe in step.
    const std::size_t size = (std::size_t{64} << 20) + 100;
    std::vector<Bytes> reply;
    Bytes block = Filled(size, 3);
    PrinterEmulator::AppendBlock(reply, block);
    reply.push_back(Header(1, 0, 2));
    reply.push_back(Text("OK"));
    Reply("GhostRead()", std::move(reply));
    printer.ClearLog();
    const vantrel::maa::Reply got = Ask("GhostRead()");
    EXPECT_EQ(got.text, "OK");
    EXPECT_EQ(session.StatusText(), "OK");
    ASSERT_TRUE(got.block);
    EXPECT_EQ(*got.block, Bytes(block.end() - 100, block.end()));
    // Frees the 64 MiB block before the next exchange.
    block = Bytes();

    // A following command in line form reads correctly only if the reply above was consumed
    // exactly to its end.
    Reply("SPI_GET_SYSTEM_DATA()", {Header(0, 0, 4), Text("line"), Header(1, 0, 0)});
    LineList lines;
    EXPECT_EQ(SendLines("SPI_GET_SYSTEM_DATA()", lines), 1);
    EXPECT_EQ(lines, LineList{"line"});
}

// With the marker in its first four bytes, the header is taken alone: its other fields, here
// 12345, are not used to read any payload.
TEST_F(MaaSessionTest, EndMarkerIsConsumedAlone)
{
    Bytes end = Header(0, 12345, 0);
    end[0] = 0x23, end[1] = 0x24, end[2] = 0x25, end[3] = 0xA0;
    Reply("GhostRead()", {end, Header(1, 0, 1), Text("K")});
    EXPECT_EQ(Send("GhostRead()"), "K");
}

// Index -1 injects no fault: the replies run out before a final record, so the header read fails.
TEST_F(MaaSessionTest, ExchangeFailuresLeaveTheirTexts)
{
    struct Case {
        const char* name;
        int failAt;  // request index: 0 command write, 1 first header, ...
        std::vector<Bytes> reply;
        const char* text;
    };
    const Case cases[] = {
        {"command write", 0, {Header(1, 0, 0)}, "\r\n === Write fail to send script file ===  "},
        {"header read", 1, {Header(1, 0, 0)}, "\r\n === Read fail response of script file  ===  "},
        {"text payload", 2, {Header(0, 0, 1), Text("X"), Header(1, 0, 0)}, "\r\n === Not complete MAAResp(1)!!! ===  "},
        {"final payload", 2, {Header(1, 0, 1), Text("X")}, "\r\n === Not complete MAAResp(2)!!! ===  "},
        {"no final record", -1, {Header(0, 0, 1), Text("X")}, "\r\n === Read fail response of script file  ===  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply("SPI_GET_SYSTEM_DATA()", c.reply);
        printer.ClearLog();
        Fault([&](EmulatorFaults& f) { f.failAt = c.failAt; });
        EXPECT_EQ(Send("SPI_GET_SYSTEM_DATA()"), "FALSE");
        EXPECT_EQ(session.StatusText(), c.text);

        printer.ClearLog();
        LineList lines{"kept"};
        EXPECT_EQ(SendLines("SPI_GET_SYSTEM_DATA()", lines), 0);
        EXPECT_EQ(lines, LineList{"kept"});
    }
}

// No payload follows these headers. A text record with an out-of-range length fails at once. A
// final record with a negative length counts as empty and echoes the command, while a length above
// the maximum fails.
TEST_F(MaaSessionTest, HostilePayloadLengthsFailWithoutAllocating)
{
    for (int32_t length : {-1, INT32_MIN, vantrel::maa::MaxPayloadLength + 1, INT32_MAX}) {
        SCOPED_TRACE(length);
        Reply("GhostRead()", {Header(0, 0, length)});
        EXPECT_EQ(Send("GhostRead()"), "FALSE");
        EXPECT_EQ(session.StatusText(), "\r\n === Not complete MAAResp(1)!!! ===  ");
        Reply("GhostRead()", {Header(1, 0, length)});
        std::string reply = Send("GhostRead()");
        if (length < 0)
            EXPECT_EQ(reply, "\r\n*Command*: GhostRead()");  // no payload
        else
            EXPECT_EQ(session.StatusText(), "\r\n === Not complete MAAResp(2)!!! ===  ");
    }
}

// Reading goes on past the failed chunk to the final record, but the reply text becomes the chunk
// error.
TEST_F(MaaSessionTest, UnreadableChunkIsNotStoredAndTheReplyGoesOn)
{
    std::vector<Bytes> reply;
    PrinterEmulator::AppendBlock(reply, Filled(200, 1));
    reply.push_back(Header(1, 0, 0));
    Reply("GhostRead()", reply);
    // Requests: 0 command, 1 announcement, 2 the chunk.
    Fault([](EmulatorFaults& f) { f.failAt = 2; });
    const vantrel::maa::Reply got = Ask("GhostRead()");
    EXPECT_EQ(got.text, "\r\n ========= T2H File Read Error ==========");
    EXPECT_FALSE(got.block);
}

// The full command goes on the wire, but Echo stops after the first ')' even inside quotes.
TEST_F(MaaSessionTest, EchoStopsAtTheFirstClosingParenthesis)
{
    std::string command = "Flash_Vantrel_Tool(\"SET_SerialNumber\",0,\"A)B\")";
    Send(command);
    EXPECT_EQ(printer.OutTransfers()[0], Text(command + "\n"));
    std::string echoed = "Flash_Vantrel_Tool(\"SET_SerialNumber\",0,\"A)";
    EXPECT_EQ(ScriptCommand(command).Echo(), echoed);
}

// A 1031-character command plus its line feed makes one 1032-byte write. One character more is
// refused before anything is written.
TEST_F(MaaSessionTest, CommandTooLongForTheBufferIsRefused)
{
    EXPECT_FALSE(session.Ask(ScriptCommand(std::string(1032, 'x'))).ok);
    EXPECT_EQ(session.StatusText(), vantrel::maa::ScriptWriteFail);
    EXPECT_TRUE(printer.OutTransfers().empty());
    session.Ask(ScriptCommand(std::string(1031, 'x')));
    ASSERT_EQ(printer.OutTransfers().size(), 1u);
    EXPECT_EQ(printer.OutTransfers()[0].size(), 1032u);
}

// Three transfers, in this order: the header, the block unchanged, then the write command. The
// printer puts the block back together byte for byte.
TEST_F(MaaSessionTest, UploadOfA200ByteBlock)
{
    Bytes block = Filled(200, 9);
    EXPECT_FALSE(Upload({block, 200}).Failed());

    auto out = printer.OutTransfers();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], (Bytes{0x23, 0x24, 0x25, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x0A}));
    EXPECT_EQ(out[1], block);
    EXPECT_EQ(out[2], (Bytes{0x47, 0x68, 0x6F, 0x73, 0x74, 0x57, 0x72, 0x69, 0x74, 0x65, 0x28, 0x20,
                             0x30, 0x20, 0x2C, 0x20, 0x32, 0x30, 0x30, 0x20, 0x2C, 0x42, 0x29, 0x0A}));
    EXPECT_EQ(printer.ReceivedBlock(), block);
}

// The reference is printed as a signed number, so 0x80000001 appears as -2147483647. When the
// header fails or goes unanswered, the command carries 0. A failed write is missing from
// OutTransfers, so the block is out[0] when the header failed and out[1] otherwise.
TEST_F(MaaSessionTest, UploadEdgeCases)
{
    struct Case {
        const char* name;
        uint32_t reference;
        uint32_t length;
        int failAt;
        std::string command;
        const char* message;
    };
    const Case cases[] = {
        {"negative reference", 0x80000001u, 3, -1, "GhostWrite( -2147483647 , 3 ,B)\n", nullptr},
        {"empty block", 7, 0, -1, "GhostWrite( 7 , 0 ,B)\n", nullptr},
        {"header not written", 7, 3, 0, "GhostWrite( 0 , 3 ,B)\n", "\r\n === File Command Write Fail!!! ===  "},
        {"no answer", 7, 3, 1, "GhostWrite( 0 , 3 ,B)\n", "\r\n === Not complete ERROR(SendMAACommand)!!! ===  "},
        // The printer, still waiting for the block, takes the command for it and does not answer.
        {"block not written", 7, 3, 2, "GhostWrite( 7 , 3 ,B)\n", "\r\n === Read fail response of script file  ===  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatorConfig config = printer.Config();
        config.transferReference = c.reference;
        printer.SetConfig(config);
        printer.ClearLog();
        Fault([&](EmulatorFaults& f) { f.failAt = c.failAt; });
        const Bytes block = Filled(c.length, 1);
        const ActionOutcome outcome = Upload({block, c.length});
        if (c.message)
            EXPECT_EQ(outcome.failureText, c.message);
        else
            EXPECT_FALSE(outcome.Failed());
        ASSERT_FALSE(printer.OutTransfers().empty());
        EXPECT_EQ(printer.OutTransfers().back(), Text(c.command));
        if (c.failAt != 2) {
            // The block is written even when the header went unanswered.
            auto out = printer.OutTransfers();
            std::size_t blockIndex = c.failAt == 0 ? 0 : 1;
            ASSERT_GT(out.size(), blockIndex);
            EXPECT_EQ(out[blockIndex].size(), c.length);
        }
    }
}
