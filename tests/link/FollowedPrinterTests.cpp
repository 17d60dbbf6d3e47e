/*
 * Tests how printers are named and matched, and how FollowedPrinter tracks one chosen printer
 * through arrival and departure events. The helpers build a KnownPrinter from a path, a device ID
 * and a generation, and wrap it in an Arrived or Left event. Each Apply returns a notice, such as
 * Gone, Back, Arrived or Left, and updates what is present, the current printer, the choices and
 * any offer. SwitchTo moves the followed printer to another one that is present and refuses a path
 * that has left.
 */
#include <gtest/gtest.h>

#include "link/FollowedPrinter.h"

using vantrel::link::FollowedPrinter;
using vantrel::link::KnownPrinter;
using vantrel::link::PrinterEvent;
using vantrel::link::PrinterInterfaceInfo;
using vantrel::link::PrinterNotice;
using Notice = PrinterNotice::Kind;

namespace {
// Generation defaults to 1, so two calls with the same path and ID build equal printers unless a
// generation is given.
KnownPrinter At(const char* path, const char* deviceId, uint32_t generation = 1)
{
    PrinterInterfaceInfo info;
    info.path = path;
    info.deviceGeneration = generation;
    return {info, deviceId};
}

// atFirstLook marks a printer that was already present when watching began.
PrinterEvent Event(PrinterEvent::Kind kind, const KnownPrinter& printer, bool atFirstLook = false)
{
    PrinterEvent event;
    event.kind = kind;
    event.printer = printer.info;
    event.deviceId = printer.deviceId;
    event.atFirstLook = atFirstLook;
    return event;
}

PrinterEvent Arrived(const KnownPrinter& printer, bool atFirstLook = false)
{
    return Event(PrinterEvent::Kind::Arrived, printer, atFirstLook);
}

PrinterEvent Left(const KnownPrinter& printer)
{
    return Event(PrinterEvent::Kind::Left, printer);
}
}  // namespace

TEST(FollowedPrinter, NamesAndSameness)
{
    struct Case {
        const char* deviceId;
        const char* name;
    };
    // The model comes from MDL or MODEL and the serial from SN or SERN; without a serial the path
    // is added, and with neither model nor serial (an empty SN counts as none) only the path is
    // left.
    for (const Case& c : {Case{"MDL:LX-4200;SN:A1;", "LX-4200 (serial A1)"},
                          Case{"MODEL:LX-4200;", "LX-4200 at usb:1-2:1.0"},
                          Case{"SERN:A1;", "serial A1"},
                          Case{"MFG:Vantrel;SN:;", "at usb:1-2:1.0"}})
        EXPECT_EQ(PrinterName(At("usb:1-2:1.0", c.deviceId)), c.name) << c.deviceId;

    struct Same {
        KnownPrinter a, b;
        bool same;
    };
    // With serial numbers on both sides only the serials decide, whatever the path or generation;
    // if a serial is missing on one side they differ; without serials on either side they match
    // only when both the ID and the path match, and the generation does not count.
    for (const Same& c : {
             // Plugged in elsewhere, the serial number still tells it.
             Same{At("usb:1-1:1.0", "MDL:X;SN:A1;"), At("usb:1-4:1.0", "MDL:X;SN:A1;", 7), true},
             Same{At("usb:1-1:1.0", "MDL:X;SN:A1;"), At("usb:1-1:1.0", "MDL:X;SN:B2;"), false},
             Same{At("usb:1-1:1.0", "MDL:X;SN:A1;"), At("usb:1-1:1.0", "MDL:X;"), false},
             // Without serial numbers: the same device ID at the same place only.
             Same{At("usb:1-1:1.0", "MDL:X;"), At("usb:1-1:1.0", "MDL:X;", 2), true},
             Same{At("usb:1-1:1.0", "MDL:X;"), At("usb:1-2:1.0", "MDL:X;"), false},
             Same{At("usb:1-1:1.0", "MDL:X;"), At("usb:1-1:1.0", "MDL:Y;"), false},
         })
        EXPECT_EQ(SamePrinter(c.a, c.b), c.same) << c.a.deviceId << " " << c.a.info.path << " / " << c.b.deviceId
                                                 << " " << c.b.info.path;
}

// The followed printer goes and comes back at another port; another one
// arrives, is offered, leaves; the list always holds who is there.
TEST(FollowedPrinter, FollowsItsPrinterAndOffersOthers)
{
    const KnownPrinter mine = At("usb:1-1:1.0", "MDL:LX-4200;SN:A1;");
    const KnownPrinter neighbour = At("usb:1-2:1.0", "MDL:LX-4200;SN:B2;");
    FollowedPrinter followed(mine);

    // There before the watch began: listed, not announced.
    PrinterNotice notice = followed.Apply(Arrived(neighbour, true));
    EXPECT_EQ(notice.kind, Notice::None);
    EXPECT_EQ(followed.Present().size(), 2u);
    EXPECT_FALSE(followed.Offer());

    // When the followed printer leaves, it stays current but is marked gone, and its cause reads
    // as no printer found, naming it.
    notice = followed.Apply(Left(mine));
    EXPECT_EQ(notice.kind, Notice::Gone);
    EXPECT_EQ(notice.text, "The printer LX-4200 (serial A1) was unplugged. Plug it in again to go on.");
    EXPECT_TRUE(followed.CurrentGone());
    const vantrel::link::FailureCause cause = followed.GoneCause();
    EXPECT_TRUE(cause.PrinterGone());
    EXPECT_EQ(cause.Summary(), "no printer found (the printer LX-4200 (serial A1) was unplugged)");
    // In this test the printer still present comes first and the unplugged current one last,
    // labelled as unplugged.
    ASSERT_EQ(followed.Choices().size(), 2u);
    EXPECT_EQ(followed.Choices()[0].text, "LX-4200 (serial B2) on usb:1-2:1.0");
    EXPECT_FALSE(followed.Choices()[0].current);
    EXPECT_EQ(followed.Choices()[1].text, "LX-4200 (serial A1) on usb:1-1:1.0, unplugged");
    EXPECT_TRUE(followed.Choices()[1].current);

    // Back at another port: the same printer, followed there.
    const KnownPrinter moved = At("usb:1-3:1.0", "MDL:LX-4200;SN:A1;", 9);
    // The same serial at a new path with generation 9 is taken as the followed printer coming
    // back, and Current takes the new path and generation.
    notice = followed.Apply(Arrived(moved));
    EXPECT_EQ(notice.kind, Notice::Back);
    EXPECT_EQ(notice.text, "The printer LX-4200 (serial A1) is back.");
    EXPECT_FALSE(followed.CurrentGone());
    EXPECT_EQ(followed.Current().info.path, "usb:1-3:1.0");
    EXPECT_EQ(followed.Current().info.deviceGeneration, 9u);

    const KnownPrinter stranger = At("usb:1-4:1.0", "MFG:Other;");
    // A printer that does not match the followed one is announced and offered; when it leaves, the
    // offer is withdrawn.
    notice = followed.Apply(Arrived(stranger));
    EXPECT_EQ(notice.kind, Notice::Arrived);
    EXPECT_EQ(notice.text, "Another printer arrived: at usb:1-4:1.0.");
    ASSERT_TRUE(followed.Offer());
    EXPECT_EQ(followed.Offer()->info.path, "usb:1-4:1.0");
    notice = followed.Apply(Left(stranger));
    EXPECT_EQ(notice.kind, Notice::Left);
    EXPECT_FALSE(followed.Offer());

    // A path that has left cannot be chosen; after switching to a printer that is present, it
    // becomes the current one.
    EXPECT_FALSE(followed.SwitchTo("usb:1-4:1.0"));  // gone
    ASSERT_TRUE(followed.SwitchTo("usb:1-2:1.0"));
    EXPECT_EQ(followed.Current().deviceId, neighbour.deviceId);
    // Now the printer that came back is the other one.
    notice = followed.Apply(Left(moved));
    EXPECT_EQ(notice.kind, Notice::Left);
    EXPECT_FALSE(followed.CurrentGone());
}
