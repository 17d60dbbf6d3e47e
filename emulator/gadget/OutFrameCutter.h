#pragma once
// The kernel's printer gadget hands the printer side a byte stream: one read
// of /dev/g_printer0 may hold several OUT transfers back to back, or part of
// one. OutFrameCutter cuts that stream into the transfers the host sent, by
// the protocol: the 10-byte start header, the 9-byte file command and the
// block of the length it announces, and text commands up to their line feed
// (the stop tail is one of them). Bytes that complete no transfer yet wait
// for more; Flush() hands them over as they are.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "link/Bytes.h"

namespace vantrel::emulator::gadget {

class OutFrameCutter {
public:
    // Adds what one read returned; returns the transfers it completes.
    std::vector<link::Bytes> Feed(const uint8_t* data, std::size_t length);
    // What is left (an unfinished text, a cut-off header) as one transfer.
    std::vector<link::Bytes> Flush();
    bool HasPending() const { return !pending_.empty(); }
    void Reset();

    // Reads that completed two transfers or more at once.
    int CoalescedReads() const { return coalescedReads_; }

private:
    bool CutOne(link::Bytes& frame);

    link::Bytes pending_;
    std::size_t blockRemaining_ = 0;
    int coalescedReads_ = 0;
};

}  // namespace vantrel::emulator::gadget
