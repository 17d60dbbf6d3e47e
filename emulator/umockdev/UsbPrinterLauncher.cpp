// vantrel-usb-printer: runs a program against an emulated USB printer.
//
//   vantrel-usb-printer [--wire-log FILE] [--usb-report FILE] [--silent-at N]
//                       [--replay FILE [--device BUS.DEV]] [--no-printer | --printers N]
//                       [--control FIFO]
//                       [--] PROGRAM [ARGS...]
//
// Creates a umockdev testbed holding one emulated printer with the demo data
// (none with --no-printer, N alike ones on ports 1 to N with --printers N), runs PROGRAM as a child with
// libumockdev-preload.so.0 preloaded and UMOCKDEV_DIR set to the testbed,
// serves the printer's usbfs ioctls until the child exits, and exits with the
// child's exit code (128 + signal number when it was killed by a signal).
// --silent-at N makes the first printer leave its request N (counting bulk
// transfers from 0) unanswered, as a printer that stops answering does.
// --usb-report FILE writes, after the program has ended, what it did to the
// first printer's USB stack (kernel-driver detaches and re-attaches, claims, releases,
// SET_INTERFACE and control requests) and whether the kernel driver holds the
// printer again.
// --wire-log FILE writes every OUT transfer the printer receives as one line
// of lowercase hex, flushed as it arrives.
// --replay FILE makes the first printer the one recorded in FILE (a capture
// written with --record, or one of usbmon's, pcap or pcapng, where --device
// BUS.DEV names the printer when the capture holds several): each request is
// answered as it was in the capture, matched by the request, not by its
// place; one the capture does not hold gets
// no answer, and the first such is named on stderr after the program has ended.
// --control FIFO makes the FIFO and reads lines "plug K" and "unplug K" from
// it (K the port, 1 to 8) while the program runs: each plugs a printer in at
// port K, or unplugs it, at once, with the uevents a kernel sends. The
// printers of --printers N are the ones present at the start. With it, the
// launcher runs itself under the preload, as the program does.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/Bytes.h"
#include "emulator/CaptureReplay.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/ProgramOptions.h"
#include "emulator/umockdev/ControlFifo.h"
#include "emulator/umockdev/UmockdevPrinter.h"

using vantrel::emulator::CaptureReplay;
using vantrel::emulator::LoadCaptureReplay;
using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatorFaults;
using vantrel::emulator::KernelDriverModel;
using vantrel::emulator::ParseOptionsThenProgram;
using vantrel::emulator::PrinterEmulator;
using vantrel::emulator::UsbCounts;
using vantrel::emulator::umockdev::ApplyUmockdevEnvironment;
using vantrel::emulator::umockdev::ControlCommand;
using vantrel::emulator::umockdev::ControlFifo;
using vantrel::emulator::umockdev::MaxControlPort;
using vantrel::emulator::umockdev::ParseControlLine;
using vantrel::emulator::umockdev::UmockdevPrinterBed;

namespace {

volatile sig_atomic_t childPid = 0;

void Forward(int signalNumber)
{
    if (childPid > 0)
        ::kill(childPid, signalNumber);
}

// One line of the control FIFO, acted on at once: the printer of port K
// (emulators[K - 1]) plugged in as a new device, or unplugged.
void Control(const std::string& line, UmockdevPrinterBed& bed, std::vector<std::unique_ptr<PrinterEmulator>>& emulators)
{
    std::optional<ControlCommand> command = ParseControlLine(line);
    if (!command) {
        std::fprintf(stderr, "vantrel-usb-printer: not a control line (plug K or unplug K, K from 1 to %d): %s\n",
                     MaxControlPort, line.c_str());
        return;
    }
    PrinterEmulator& printer = *emulators.at(static_cast<std::size_t>(command->port - 1));
    if (command->kind == ControlCommand::Kind::Unplug) {
        if (bed.Unplug(command->port))
            printer.Unplug();
        else
            std::fprintf(stderr, "vantrel-usb-printer: no printer at port %d to unplug\n", command->port);
        return;
    }
    if (!printer.Present())
        printer.PlugInAgain();  // back as a new device, its state fresh
    if (!bed.PlugIn(command->port, printer))
        std::fprintf(stderr, "vantrel-usb-printer: port %d has a printer already\n", command->port);
}

}  // namespace

int main(int argc, char** argv)
{
    std::string wireLog;
    std::string usbReport;
    int printers = 1;
    int silentAt = -1;
    bool noPrinter = false;
    CLI::App app{"Runs PROGRAM against emulated USB printers (the demo printer) presented through umockdev, and "
                 "exits with its exit code.",
                 "vantrel-usb-printer"};
    app.add_option("--wire-log", wireLog, "Write every OUT transfer the printers receive to FILE, one line of hex each")
        ->type_name("FILE");
    app.add_option("--usb-report", usbReport,
                   "After PROGRAM has ended, write what it did to the first printer's USB stack to FILE")
        ->type_name("FILE");
    app.add_option("--silent-at", silentAt, "The first printer leaves its bulk transfer N (from 0) unanswered")
        ->type_name("N");
    std::string replayFile;
    app.add_option("--replay", replayFile,
                   "The first printer answers as the one recorded in FILE (a capture written with --record)")
        ->type_name("FILE");
    std::string replayDevice;
    app.add_option("--device", replayDevice,
                   "The device of the capture that is the printer, as BUS.DEV (by default the one whose transfers "
                   "show a printer)")
        ->type_name("BUS.DEV")
        ->needs("--replay");
    auto* none = app.add_flag("--no-printer", noPrinter, "No printer on the bus");
    app.add_option("--printers", printers, "N alike printers on ports 1 to N")
        ->type_name("N")
        ->capture_default_str()
        ->check(CLI::Range(0, 8))
        ->excludes(none);
    std::string controlPath;
    app.add_option("--control", controlPath,
                   "Make the FIFO and read lines \"plug K\" and \"unplug K\" (K = port 1 to 8) from it while "
                   "PROGRAM runs, plugging printers in and out at once")
        ->type_name("FIFO");
    int usageExit = 0;
    std::optional<std::vector<std::string>> program = ParseOptionsThenProgram(app, argc, argv, usageExit);
    if (!program)
        return usageExit;
    if (noPrinter)
        printers = 0;
    // Plugging and unplugging sends uevents, which only a process under the
    // preload can send (the program run inherits it either way).
    if (!controlPath.empty() && !vantrel::emulator::umockdev::UmockdevPreloaded()) {
        vantrel::emulator::umockdev::RerunUnderPreload(argv, "vantrel-usb-printer");
        return 1;
    }
    std::vector<char*> programArgv;
    for (std::string& word : *program)
        programArgv.push_back(word.data());
    programArgv.push_back(nullptr);

    std::FILE* log = nullptr;
    if (!wireLog.empty()) {
        log = std::fopen(wireLog.c_str(), "w");
        if (!log) {
            std::fprintf(stderr, "vantrel-usb-printer: cannot write %s: %s\n", wireLog.c_str(), std::strerror(errno));
            return 2;
        }
    }

    // With a control FIFO, a printer for every port; the first N present.
    std::vector<std::unique_ptr<PrinterEmulator>> emulators;
    for (int k = 0; k < (controlPath.empty() ? printers : MaxControlPort); ++k)
        emulators.push_back(std::make_unique<PrinterEmulator>(DemoPrinterConfig()));
    std::optional<ControlFifo> control;
    if (!controlPath.empty()) {
        std::string error;
        if (!control.emplace().Create(controlPath, error)) {
            std::fprintf(stderr, "vantrel-usb-printer: %s\n", error.c_str());
            return 2;
        }
    }
    std::shared_ptr<CaptureReplay> replay;
    if (!replayFile.empty() && !emulators.empty()) {
        std::string error;
        std::optional<CaptureReplay> loaded = LoadCaptureReplay(replayFile, replayDevice, error);
        if (!loaded) {
            std::fprintf(stderr, "vantrel-usb-printer: %s\n", error.c_str());
            return 2;
        }
        replay = std::make_shared<CaptureReplay>(std::move(*loaded));
        PlayBack(*emulators.front(), replay);
    }
    if (silentAt >= 0 && !emulators.empty()) {
        EmulatorFaults silent;
        silent.timeoutAt = silentAt;
        emulators.front()->SetFaults(silent);
    }
    int exitCode = 1;
    {
        UmockdevPrinterBed bed;
        if (log) {
            bed.SetOutTap([log](const uint8_t* data, std::size_t length) {
                const std::string line = vantrel::link::Hex(data, length) + '\n';
                std::fwrite(line.data(), 1, line.size(), log);
                std::fflush(log);
            });
        }
        for (int k = 0; k < printers; ++k)
            bed.Add(*emulators[static_cast<std::size_t>(k)]);
        for (std::size_t k = static_cast<std::size_t>(printers); k < emulators.size(); ++k)
            emulators[k]->Unplug();  // not on the bus until plugged in

        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid < 0) {
            std::fprintf(stderr, "vantrel-usb-printer: fork: %s\n", std::strerror(errno));
            return 1;
        }
        if (pid == 0) {
            ApplyUmockdevEnvironment(bed.Root());
            ::execvp(programArgv[0], programArgv.data());
            std::fprintf(stderr, "vantrel-usb-printer: cannot run %s: %s\n", programArgv[0], std::strerror(errno));
            ::_exit(127);
        }
        childPid = pid;
        // From here on only the control thread changes the bed, until it is stopped below.
        if (control)
            control->Start([&bed, &emulators](const std::string& line) { Control(line, bed, emulators); });
        struct sigaction action {};
        action.sa_handler = Forward;
        ::sigemptyset(&action.sa_mask);
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            ::sigaction(signalNumber, &action, nullptr);

        // The ioctl handler runs on the testbed's own thread; this one waits.
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                std::fprintf(stderr, "vantrel-usb-printer: waitpid: %s\n", std::strerror(errno));
                status = 1 << 8;
                break;
            }
        }
        childPid = 0;
        control.reset();  // joins its thread (and removes the FIFO) before the bed goes
        if (WIFEXITED(status))
            exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            exitCode = 128 + WTERMSIG(status);
        bed.SetOutTap(nullptr);
    }
    if (replay && !replay->FirstUnmatched().empty())
        std::fprintf(stderr, "vantrel-usb-printer: %s holds no answer to %s\n", replayFile.c_str(),
                     replay->FirstUnmatched().c_str());
    if (!usbReport.empty() && !emulators.empty()) {
        // What the run did to the desktop's USB stack, and who holds the
        // printer interface now that the program has ended.
        // Of the first printer: the one a program without a choice talks to.
        const PrinterEmulator& emulator = *emulators.front();
        UsbCounts counts = emulator.HostDriver().Counts();
        bool bound = emulator.HostDriver().State() == KernelDriverModel::Holder::Kernel;
        if (std::FILE* report = std::fopen(usbReport.c_str(), "w")) {
            std::fprintf(report,
                         "detaches %d\nreattaches %d\nclaims %d\nreleases %d\nset-interface %d\ncontrol %d\n"
                         "kernel-driver %s\n",
                         counts.detaches, counts.reattaches, counts.claims, counts.releases, counts.setInterfaces,
                         counts.controlRequests, bound ? "bound" : "unbound");
            std::fclose(report);
        }
    }
    if (log)
        std::fclose(log);
    return exitCode;
}
