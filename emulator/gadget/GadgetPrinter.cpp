// vantrel-gadget-printer: the printer emulator behind the kernel's printer
// gadget. Runs inside the kernel stage's virtual machine, where a configfs
// printer function on the dummy USB controller presents a printer-class
// interface to the host side (usbcore, usblp, usbfs) and /dev/g_printer0 to
// the printer side. What arrives there is OUT data, cut into the host's
// transfers by the protocol; every IN transfer of a reply is written there
// with one write (the gadget ends it with a short or zero-length packet).
//
//   vantrel-gadget-printer [--device PATH] [--wire-log FILE] [--stats FILE]
//                          [--first-line-bytes N] [--extra-lines N]
//   vantrel-gadget-printer --pnp-string
//
// --pnp-string prints what the gadget's pnp_string must hold for the host to
// receive the emulator's device ID: the 6.1 gadget sends a length prefix equal
// to the string's length and only that many bytes in all, prefix included, so
// the string carries two bytes of padding that never reach the host.
// --wire-log writes every OUT transfer as one line of lowercase hex (as
// vantrel-usb-printer --wire-log does). --stats rewrites, after every read,
// "reads R transfers T coalesced C replugs P". --first-line-bytes makes the
// system report's first line that long; --extra-lines adds lines to the error
// log. When the device goes away (the controller unplugged) the program waits
// for it to come back and starts afresh, as a printer plugged in again does.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link/Bytes.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/ProgramOptions.h"
#include "emulator/gadget/OutFrameCutter.h"

using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatorConfig;
using vantrel::emulator::ParseExit;
using vantrel::emulator::PrinterEmulator;
using vantrel::emulator::TransferOutcome;
using vantrel::emulator::TransferResult;
using vantrel::emulator::gadget::OutFrameCutter;
using vantrel::link::Bytes;

namespace {

// How long bytes that complete no transfer wait for the rest.
constexpr int IdleFlushMs = 50;

struct Stats {
    long reads = 0;
    long transfers = 0;
    long replugs = 0;
};

void WriteHex(std::FILE* log, const Bytes& frame)
{
    if (!log)
        return;
    const std::string line = vantrel::link::Hex(frame) + '\n';
    std::fwrite(line.data(), 1, line.size(), log);
    std::fflush(log);
}

bool WriteAll(int fd, const uint8_t* data, std::size_t length)
{
    // One write call per IN transfer: the gadget queues it as one request
    // (up to its 8 KiB buffer); a zero-length reply is a write of nothing.
    ssize_t n;
    do {
        n = ::write(fd, data, length);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(length);
}

class Server {
public:
    Server(PrinterEmulator& printer, std::FILE* wireLog, std::string statsPath)
        : printer_(printer), wireLog_(wireLog), statsPath_(std::move(statsPath))
    {
    }

    // Serves one plugged-in device until it goes away.
    void Serve(int fd)
    {
        cutter_.Reset();
        std::vector<uint8_t> buffer(1 << 16);
        for (;;) {
            if (cutter_.HasPending()) {
                pollfd p{fd, POLLIN, 0};
                int ready = ::poll(&p, 1, IdleFlushMs);
                if (ready == 0) {
                    if (!Deliver(fd, cutter_.Flush()))
                        return;
                    continue;
                }
            }
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            ++stats_.reads;
            if (!Deliver(fd, cutter_.Feed(buffer.data(), static_cast<std::size_t>(n))))
                return;
            WriteStats();
        }
    }

    void Replugged()
    {
        ++stats_.replugs;
        WriteStats();
    }

private:
    bool Deliver(int fd, const std::vector<Bytes>& frames)
    {
        for (const Bytes& frame : frames) {
            ++stats_.transfers;
            WriteHex(wireLog_, frame);
            printer_.BulkOut(frame.data(), frame.size());
            while (printer_.HasPendingReply()) {
                TransferResult r = printer_.BulkIn(in_.data(), in_.size());
                if (r.outcome != TransferOutcome::Done)
                    break;
                if (!WriteAll(fd, in_.data(), static_cast<std::size_t>(r.transferred)))
                    return false;
            }
        }
        return true;
    }

    void WriteStats() const
    {
        if (statsPath_.empty())
            return;
        std::string temporary = statsPath_ + ".new";
        if (std::FILE* f = std::fopen(temporary.c_str(), "w")) {
            std::fprintf(f, "reads %ld transfers %ld coalesced %d replugs %ld\n", stats_.reads, stats_.transfers,
                         cutter_.CoalescedReads(), stats_.replugs);
            std::fclose(f);
            std::rename(temporary.c_str(), statsPath_.c_str());
        }
    }

    PrinterEmulator& printer_;
    std::FILE* wireLog_;
    std::string statsPath_;
    OutFrameCutter cutter_;
    Stats stats_;
    std::vector<uint8_t> in_ = std::vector<uint8_t>(1 << 20);  // one IN transfer of a reply
};

}  // namespace

int main(int argc, char** argv)
{
    std::string device = "/dev/g_printer0";
    std::string wireLogPath, statsPath;
    long firstLineBytes = -1, extraLines = 0;
    bool pnpString = false;
    CLI::App app{"The printer emulator behind the kernel's printer gadget: serves the demo printer on the gadget's "
                 "device file, and again each time the device comes back.",
                 "vantrel-gadget-printer"};
    app.add_option("--device", device, "The printer gadget's device file")->type_name("PATH")->capture_default_str();
    app.add_option("--wire-log", wireLogPath, "Write every OUT transfer to FILE, one line of hex each")->type_name("FILE");
    app.add_option("--stats", statsPath, "Rewrite FILE after every read: reads, transfers, coalesced reads, replugs")
        ->type_name("FILE");
    app.add_option("--first-line-bytes", firstLineBytes, "Make the system report's first line N bytes long")
        ->type_name("N");
    app.add_option("--extra-lines", extraLines, "Add N lines to the error log")->type_name("N");
    app.add_flag("--pnp-string", pnpString, "Print the gadget's pnp_string (the device ID and two bytes of padding)")
        ->excludes("--device", "--wire-log", "--stats", "--first-line-bytes", "--extra-lines");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return ParseExit(app, error);
    }
    EmulatorConfig config = DemoPrinterConfig();
    if (pnpString) {
        std::printf("%s  ", config.deviceId.c_str());
        return 0;
    }
    if (firstLineBytes > 0)
        config.reports[0].front() = std::string(static_cast<std::size_t>(firstLineBytes), 'L');
    for (long k = 0; k < extraLines; ++k)
        config.reports[3].push_back("E-" + std::to_string(100 + k) + " extra line of the error log for timing");

    std::FILE* wireLog = nullptr;
    if (!wireLogPath.empty() && !(wireLog = std::fopen(wireLogPath.c_str(), "w"))) {
        std::fprintf(stderr, "vantrel-gadget-printer: cannot write %s: %s\n", wireLogPath.c_str(),
                     std::strerror(errno));
        return 2;
    }
    PrinterEmulator printer(config);
    Server server(printer, wireLog, statsPath);
    bool first = true;
    for (;;) {
        // The device node exists and opens only while the host has the
        // gadget configured; wait for it.
        int fd = ::open(device.c_str(), O_RDWR);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (!first) {
            printer.PlugInAgain();
            server.Replugged();
        }
        first = false;
        server.Serve(fd);
        ::close(fd);
    }
}
