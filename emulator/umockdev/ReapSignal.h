#pragma once
// A device node that polls writable (POLLOUT, which is what libusb waits for
// on usbfs) only while a URB is ready to reap. A plain umockdev node is a
// regular file that always polls ready, and libusb would spin on
// REAPURBNDELAY. The node becomes a FIFO with a one-page buffer: one byte in
// it makes it full (not writable); empty, it is writable.
#include <string>

namespace vantrel::emulator::umockdev {

class ReapSignal final {
public:
    // Replaces whatever is at `path` with the FIFO, blocked. Throws
    // std::runtime_error when the FIFO cannot be made or opened.
    explicit ReapSignal(const std::string& path);
    ~ReapSignal();
    ReapSignal(const ReapSignal&) = delete;
    ReapSignal& operator=(const ReapSignal&) = delete;

    void Ready();  // empty the pipe: pollers see POLLOUT
    void Block();  // fill the pipe: no POLLOUT

private:
    int fd_ = -1;
};

}  // namespace vantrel::emulator::umockdev
