#pragma once
// Presents a PrinterEmulator to the Windows printer bus as the system's USB
// printer driver would, over three named pipes: the device path itself (the
// interface: opened to check the printer, and asked for the device ID) and
// the pipe files device path + "\PIPE00" (out) and + "\PIPE01" (in).
//
// The pipes have no buffer, so a client's write ends only when the printer
// took the bytes, as on USB: a request the printer fails (or that the
// printer never takes) fails (or times out) in the client too. One client is
// served at a time on each pipe, one transfer per open, in order.
//   - out: the bytes of one write are one OUT transfer;
//   - in: each read gets the printer's next IN transfer as one message (a
//     zero-byte transfer is an empty message, after which the client may
//     read again on the same open);
//   - a printer that is absent or unplugged has no pipes; one that is busy
//     has its interface pipe held by someone else (opens fail with
//     ERROR_PIPE_BUSY).
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "emulator/PrinterEmulator.h"

namespace vantrel::emulator::win {

struct PipeCounts {
    int interfaceOpens = 0;
    int outOpens = 0;
    int inOpens = 0;
};

class PipePrinterServer {
public:
    // `devicePath` is a name under \\.\pipe\. Serving has started when it returns.
    PipePrinterServer(PrinterEmulator& printer, std::string devicePath);
    ~PipePrinterServer();
    PipePrinterServer(const PipePrinterServer&) = delete;
    PipePrinterServer& operator=(const PipePrinterServer&) = delete;

    const std::string& DevicePath() const { return devicePath_; }
    // Returns once the pipes show the printer's present state (its faults
    // included), which the server looks at every few milliseconds.
    void Sync() const;
    // Opens of each pipe so far.
    PipeCounts Counts() const;

    // A fresh name for a printer of this process: \\.\pipe\vantrel-printer-<pid>-<n>.
    static std::string UniqueDevicePath();

private:
    enum class Pipe { Interface, Out, In };
    static constexpr int PipeCount = 3;  // one serving thread each
    void Serve(Pipe pipe);
    void ServeInterface(void* connected);
    void ServeOut(void* connected);
    void ServeIn(void* connected);
    void Opened(Pipe pipe);

    PrinterEmulator& printer_;
    std::string devicePath_;
    void* stop_;  // manual-reset event
    std::atomic<bool> stopping_{false};
    // Set when each pipe is set up as the printer's state says. (Not a
    // std::latch: this C++ library's waits without a futex can miss a wake-up.)
    void* ready_;  // manual-reset event
    std::atomic<int> unannounced_{PipeCount};
    std::atomic<int> pipesListening_{0};  // of the out and in pipes
    std::atomic<long> looks_{0};          // at the printer's state, by the interface pipe
    mutable std::mutex mutex_;
    PipeCounts counts_;
    std::thread threads_[PipeCount];
};

}  // namespace vantrel::emulator::win
