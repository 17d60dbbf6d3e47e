// vantrel-pipe-printer: runs a program against emulated printers served over
// named pipes, as Windows' printer driver would present them.
//
//   vantrel-pipe-printer [--printers N] [--received FILE] -- PROGRAM [ARGS...]
//
// Each printer is the demo printer; the program finds them through
// VANTREL_DEVICE_PATHS. Exits with the program's exit status. --received
// writes the block the first printer last received (GhostWrite) to FILE.
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/PrinterEmulator.h"
#include "emulator/ProgramOptions.h"
#include "emulator/win/PipePrinterServer.h"
#include "link/win/WindowsPrinterBus.h"

using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::ParseOptionsThenProgram;
using vantrel::emulator::PrinterEmulator;
using vantrel::emulator::win::PipePrinterServer;
using vantrel::link::Bytes;
using vantrel::link::win::DevicePathsVariable;

namespace {
// One argument quoted as the C runtime parses it back.
std::string Quoted(const std::string& argument)
{
    // An argument with no space, tab or quote passes as it is; an empty one still needs quotes, or
    // it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    // Backslashes are counted, not copied, because their meaning depends on what follows them.
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote: a\"b becomes
        // "a\\\"b". Before any other character they stay literal and pass unchanged.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    int count = 1;
    std::string received;
    CLI::App app{"Runs PROGRAM against demo printers served over named pipes, named to it in " +
                     std::string(DevicePathsVariable) + ", and exits with its exit status.",
                 "vantrel-pipe-printer"};
    app.add_option("--printers", count, "N printers")->type_name("N")->capture_default_str()->check(CLI::Range(1, INT_MAX));
    app.add_option("--received", received, "After PROGRAM has ended, write the block the first printer last received to FILE")
        ->type_name("FILE");
    int usageExit = 0;
    // An empty result means the options were not accepted or help was shown, and usageExit holds
    // the status to return.
    std::optional<std::vector<std::string>> program = ParseOptionsThenProgram(app, argc, argv, usageExit);
    if (!program)
        return usageExit;

    // A deque, because emplace_back leaves existing elements where they are, so each server's
    // reference to its printer stays valid.
    std::deque<PrinterEmulator> printers;
    // Declared after the printers, so the servers are destroyed first and their threads stop
    // before the printers they serve go away.
    std::vector<std::unique_ptr<PipePrinterServer>> servers;
    std::string paths;
    for (int i = 0; i < count; ++i) {
        printers.emplace_back(DemoPrinterConfig());
        servers.push_back(std::make_unique<PipePrinterServer>(printers.back(), PipePrinterServer::UniqueDevicePath()));
        if (i > 0)
            paths += ';';
        paths += servers.back()->DevicePath();
    }
    // Set before the child starts; with a null environment argument, CreateProcessA gives the
    // child a copy of this one.
    SetEnvironmentVariableA(DevicePathsVariable, paths.c_str());

    std::string commandLine;
    for (const std::string& word : *program) {
        if (!commandLine.empty())
            commandLine += ' ';
        commandLine += Quoted(word);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into the command-line buffer, hence data() on a mutable string;
    // TRUE lets the child inherit the standard handles.
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "vantrel-pipe-printer: cannot start %s (error %lu)\n", program->front().c_str(), GetLastError());
        return 127;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    // Stays 1 if GetExitCodeProcess fails.
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    // Read only after the program has ended, so the block is the last one it sent.
    if (!received.empty()) {
        Bytes block = printers.front().ReceivedBlock();
        std::FILE* file = std::fopen(received.c_str(), "wb");
        if (!file || std::fwrite(block.data(), 1, block.size(), file) != block.size() || std::fclose(file) != 0) {
            std::fprintf(stderr, "vantrel-pipe-printer: cannot write %s\n", received.c_str());
            return 1;
        }
    }
    return static_cast<int>(status);
}
