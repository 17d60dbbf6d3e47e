// The printer gadget's byte stream cut back into the host's OUT transfers.
#include <gtest/gtest.h>

#include "emulator/gadget/OutFrameCutter.h"
#include "maa/WireFormat.h"

using vantrel::emulator::gadget::OutFrameCutter;
using vantrel::link::Bytes;

namespace {
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The OUT transfers of an upload session, as the host sends them.
std::vector<Bytes> UploadTransfers()
{
    Bytes fileCommand = {0x23, 0x24, 0x25, 0x00, 0, 0, 0x01, 0x04, 0x0A};  // a 260-byte block
    Bytes block(260, 0x0A);  // line feeds inside a block are block bytes
    block[0] = 0x1B;
    return {Bytes(vantrel::maa::StartHeader, vantrel::maa::StartHeader + 10), fileCommand, block,
            Text("GhostWrite( 7 , 260 ,B)\n"), Text("MAA-STOP\n")};
}
}  // namespace

TEST(OutFrameCutter, CutsTheStreamIntoTheHostsTransfersHoweverItArrives)
{
    const std::vector<Bytes> transfers = UploadTransfers();
    Bytes stream;
    for (const Bytes& t : transfers)
        stream.insert(stream.end(), t.begin(), t.end());
    // Every split of the stream into two reads, and one read of it all.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        SCOPED_TRACE("split at " + std::to_string(split));
        OutFrameCutter cutter;
        std::vector<Bytes> cut = cutter.Feed(stream.data(), split);
        std::vector<Bytes> rest = cutter.Feed(stream.data() + split, stream.size() - split);
        cut.insert(cut.end(), rest.begin(), rest.end());
        EXPECT_EQ(cut, transfers);
        EXPECT_FALSE(cutter.HasPending());
    }
}

TEST(OutFrameCutter, CountsReadsThatHeldSeveralTransfers)
{
    const std::vector<Bytes> transfers = UploadTransfers();
    OutFrameCutter cutter;
    for (const Bytes& t : transfers)
        EXPECT_EQ(cutter.Feed(t.data(), t.size()).size(), 1u);
    EXPECT_EQ(cutter.CoalescedReads(), 0);
    Bytes twoAtOnce = transfers[2];  // the block and the command after it, back to back
    twoAtOnce.insert(twoAtOnce.end(), transfers[3].begin(), transfers[3].end());
    Bytes fileCommand = transfers[1];
    cutter.Feed(fileCommand.data(), fileCommand.size());
    EXPECT_EQ(cutter.Feed(twoAtOnce.data(), twoAtOnce.size()).size(), 2u);
    EXPECT_EQ(cutter.CoalescedReads(), 1);
}

TEST(OutFrameCutter, AnUnfinishedTextWaitsAndFlushHandsItOver)
{
    OutFrameCutter cutter;
    Bytes partial = Text("GhostRead()");
    EXPECT_TRUE(cutter.Feed(partial.data(), partial.size()).empty());
    EXPECT_TRUE(cutter.HasPending());
    EXPECT_EQ(cutter.Flush(), std::vector<Bytes>{partial});
    EXPECT_FALSE(cutter.HasPending());
}
