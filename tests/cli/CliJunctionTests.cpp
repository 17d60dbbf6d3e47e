// Where options meet the ways a command runs: each global option, with each
// way of running (one printer, --printer, --all, --all --jobs, --all
// --watch), on each command that takes it, has its effect. A new global
// option, mode or command adds its row here.
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "cli/CliHarness.h"
#include "cli/RunningVantrel.h"

using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::PrinterEmulator;

namespace {
using nlohmann::json;

enum class Mode { One, Chosen, All, AllJobs, AllWatch };

struct ModeRow {
    const char* name;
    Mode mode;
    std::vector<std::string> before;  // global options of the mode
    std::vector<std::string> after;   // the command's own options of the mode
};

const ModeRow Modes[] = {
    {"one printer", Mode::One, {}, {}},
    {"--printer", Mode::Chosen, {"--printer", "usb:1-1:1.0"}, {}},
    {"--all", Mode::All, {}, {"--all"}},
    {"--all --jobs 3", Mode::AllJobs, {}, {"--all", "--jobs", "3"}},
    {"--all --watch", Mode::AllWatch, {}, {"--all", "--watch"}},
};

bool Fleet(Mode mode)
{
    return mode == Mode::All || mode == Mode::AllJobs || mode == Mode::AllWatch;
}

// What each option is and how its effect is seen.
struct OptionRow {
    const char* name;
    std::vector<std::string> global;   // before the command
    std::vector<std::string> command;  // after it
    bool (*takes)(const std::string& command, Mode mode);
};

bool Always(const std::string&, Mode)
{
    return true;
}
// --json: info, diff and provision, and backup with --all; never restore or set.
bool TakesJson(const std::string& command, Mode mode)
{
    return command == "info" || command == "diff" || command == "provision" || (command == "backup" && Fleet(mode));
}

const OptionRow Options[] = {
    {"--wait-busy", {"--wait-busy", "600"}, {}, Always},
    {"--record", {"--record", "CAPTURE"}, {}, Always},
    {"--trace", {"--trace"}, {}, Always},
    {"--json", {}, {"--json"}, TakesJson},
};
}  // namespace

class CliJunctionTest : public CliTest, public ::testing::WithParamInterface<OptionRow> {
protected:
    // The command's arguments for this case; `n` names its files.
    std::vector<std::string> Command(const std::string& command, Mode mode, int n)
    {
        const std::string out = Path("out-" + std::to_string(n));
        if (command == "info")
            return {"info"};
        if (command == "backup")
            return {"backup", out};  // a folder with --all, else a file
        if (command == "diff")
            return {"diff", Fleet(mode) ? Path("bench") : Path("bench/A1.bk")};
        if (command == "restore")
            return {"restore", Path("bench/A1.bk")};
        if (command == "provision")  // the gateway it has, and its own block: already as planned
            return {"provision", "--undo", Path("undo-" + std::to_string(n)), Path("plan.csv")};
        return {"set", "--gateway", "192.168.0.1"};  // the value it has: nothing differs afterwards
    }

    // Runs it to its end, or under --watch until its first line.
    CliRun RunCase(Mode mode, const std::vector<std::string>& arguments)
    {
        if (mode != Mode::AllWatch)
            return Vantrel(arguments);
        Running watch(harness.bus, arguments);
        std::vector<std::string> first = watch.outLines.WaitFor(1);
        std::chrono::steady_clock::duration took{};
        CliRun run;
        run.status = watch.Stop(took);
        for (const std::string& line : watch.outLines.WaitFor(0))
            run.out += line + '\n';
        for (const std::string& line : watch.errLines.WaitFor(0))
            run.err += line + '\n';
        return run;
    }
};

TEST_P(CliJunctionTest, TakesEffectInEveryWayACommandRuns)
{
    const OptionRow& option = GetParam();
    PrinterEmulator& printer = harness.AddPrinter(PrinterWithSerial("A1"));
    ASSERT_EQ(Vantrel({"backup", "--all", Path("bench")}).status, 0);
    std::ofstream(Path("plan.csv")) << "match,serial,ip,gateway,block\nA1,,,192.168.0.1,bench/A1.bk\n";

    int n = 0;
    {
        for (const ModeRow& mode : Modes) {
            for (const std::string command : {"info", "backup", "diff", "restore", "set", "provision"}) {
                if ((Fleet(mode.mode) && (command == "restore" || command == "set")) ||
                    !option.takes(command, mode.mode))
                    continue;
                ++n;
                SCOPED_TRACE(std::string(option.name) + " with " + mode.name + ", " + command);
                const std::string capture = Path("capture-" + std::to_string(n) + ".pcap");
                std::vector<std::string> arguments = mode.before;
                for (const std::string& word : option.global)
                    arguments.push_back(word == "CAPTURE" ? capture : word);
                for (const std::string& word : Command(command, mode.mode, n))
                    arguments.push_back(word);
                arguments.insert(arguments.end(), mode.after.begin(), mode.after.end());
                arguments.insert(arguments.end(), option.command.begin(), option.command.end());

                // --wait-busy: a print job holds the printer until it was refused once.
                std::thread job;
                const int refusedBefore = printer.HostDriver().Counts().jobRefusals;
                if (option.name == std::string("--wait-busy")) {
                    ASSERT_TRUE(printer.HostDriver().OpenDeviceFile("cat (process 321)"));
                    job = std::thread([&printer] {
                        const int before = printer.HostDriver().Counts().jobRefusals;
                        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                        while (printer.HostDriver().Counts().jobRefusals < before + 1 &&
                               std::chrono::steady_clock::now() < giveUp)
                            std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        printer.HostDriver().CloseDeviceFile();
                    });
                }
                const CliRun run = RunCase(mode.mode, arguments);
                if (job.joinable())
                    job.join();

                EXPECT_EQ(run.status, 0) << run.err;
                const std::string name = option.name;
                if (name == "--wait-busy") {
                    // It was refused, waited, and then served the printer; no job was cut.
                    EXPECT_GT(printer.HostDriver().Counts().jobRefusals, refusedBefore);
                    EXPECT_EQ(printer.HostDriver().Counts().jobsCut, 0);
                } else if (name == "--record") {
                    std::error_code error;
                    // More than the file's header: transfers, each a submission and a completion.
                    EXPECT_GT(std::filesystem::file_size(capture, error), 24u + 2 * 64u) << error.message();
                } else if (name == "--trace") {
                    EXPECT_NE(run.err.find("bulk-out"), std::string::npos) << run.err;
                } else {
                    std::istringstream lines(run.out);
                    std::vector<std::string> values;
                    if (mode.mode == Mode::AllWatch) {  // one object a line
                        for (std::string line; std::getline(lines, line);)
                            values.push_back(line);
                    } else {
                        values.push_back(run.out);
                    }
                    ASSERT_FALSE(values.empty());
                    for (const std::string& value : values)
                        EXPECT_TRUE(json::accept(value)) << value;
                }
            }
        }
    }
    EXPECT_EQ(harness.bus.OpenPortsNow(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryGlobalOption, CliJunctionTest, ::testing::ValuesIn(Options),
                         [](const ::testing::TestParamInfo<OptionRow>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });
