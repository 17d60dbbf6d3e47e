/*
 * Cuts the gadget's OUT byte stream into transfers. Feed appends each read to pending_ and calls
 * CutOne until it finds no complete transfer; CutOne looks at the front of pending_ and takes one
 * of four cases. blockRemaining_ carries state between calls: after a file command it holds the
 * announced block length, so the next cut takes that many raw bytes whatever they hold. Flush and
 * Reset both clear pending_ and blockRemaining_, and only Flush returns the leftover bytes.
 */
#include "emulator/gadget/OutFrameCutter.h"

#include <algorithm>
#include <cstring>

#include "maa/WireFormat.h"

namespace vantrel::emulator::gadget {

using link::Bytes;

namespace {
// The host's file command starts with the transfer marker and its kind 0.
bool FileCommandPrefix(const Bytes& bytes)
{
    const uint8_t start[4] = {maa::TransferMarker[0], maa::TransferMarker[1], maa::TransferMarker[2],
                              maa::FileCommand};
    // Only the bytes present are compared, so two pending bytes that match the marker's start
    // already count as a file command, and CutOne waits for the rest.
    std::size_t n = std::min<std::size_t>(bytes.size(), sizeof start);
    return std::memcmp(bytes.data(), start, n) == 0;
}
}  // namespace

std::vector<Bytes> OutFrameCutter::Feed(const uint8_t* data, std::size_t length)
{
    pending_.insert(pending_.end(), data, data + length);
    std::vector<Bytes> frames;
    Bytes frame;
    while (CutOne(frame))
        frames.push_back(std::move(frame));
    // Counts reads, not transfers: one read that completes three transfers adds one.
    if (frames.size() > 1)
        ++coalescedReads_;
    return frames;
}

std::vector<Bytes> OutFrameCutter::Flush()
{
    std::vector<Bytes> frames;
    if (!pending_.empty())
        frames.push_back(std::move(pending_));
    pending_.clear();
    // A block still expected is dropped, so the next bytes are read as a new command.
    blockRemaining_ = 0;
    return frames;
}

void OutFrameCutter::Reset()
{
    pending_.clear();
    blockRemaining_ = 0;
}

bool OutFrameCutter::CutOne(Bytes& frame)
{
    if (pending_.empty())
        return false;
    std::size_t size = 0;
    // The array's size less one leaves out a trailing terminator.
    constexpr std::size_t startSize = sizeof maa::StartHeader - 1;
    if (blockRemaining_ > 0) {
        // The block of an upload: raw bytes, whole (Flush hands over a
        // block that stays shorter than announced).
        if (pending_.size() < blockRemaining_)
            return false;
        size = blockRemaining_;
        blockRemaining_ = 0;
    } else if (pending_[0] == static_cast<uint8_t>(maa::StartHeader[0])) {
        if (pending_.size() < startSize)
            return false;
        size = startSize;
    } else if (FileCommandPrefix(pending_)) {
        if (pending_.size() < maa::FileCommandSize)
            return false;
        size = maa::FileCommandSize;
        // Bytes 4 to 7 give the block length; 00 00 01 00 means the next 256 bytes form one
        // transfer, and a length of zero means no block follows.
        blockRemaining_ = maa::BigEndian32(pending_.data() + 4);
    } else {
        auto end = std::find(pending_.begin(), pending_.end(), uint8_t('\n'));
        if (end == pending_.end())
            return false;
        // The line feed belongs to the transfer: "ABC\nDE" gives a 4-byte transfer and leaves "DE"
        // pending.
        size = static_cast<std::size_t>(end - pending_.begin()) + 1;
    }
    frame.assign(pending_.begin(), pending_.begin() + static_cast<long>(size));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(size));
    return true;
}

}  // namespace vantrel::emulator::gadget
