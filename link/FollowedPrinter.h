#pragma once
// The printer a window works with, followed as printers come and go: which
// printer its values come from, whether that printer is still there, which
// others are present, and what to tell the user at each arrival and
// departure. No threads: the owner hands it the watcher's events in order.
#include <optional>
#include <string>
#include <vector>

#include "link/ActionOutcome.h"
#include "link/PrinterWatcher.h"

namespace vantrel::link {

// A printer for people: "Vantrel LX-4200 (serial VT4200A0012345)"; without a
// serial number its path stands in for it ("Vantrel LX-4200 at
// usb:1-2:1.0"), and without a model only that ("at usb:1-2:1.0").
std::string PrinterName(const KnownPrinter& printer);
// The same printer again: the same serial number where both have one, else
// the same device ID at the same path.
bool SamePrinter(const KnownPrinter& a, const KnownPrinter& b);

// One entry of the window's printer choice.
struct PrinterChoice {
    std::string path;
    std::string text;  // "Vantrel LX-4200 (serial VT4200A0012345) on usb:1-2:1.0"
    bool current = false;
};

// What an event means to the window.
struct PrinterNotice {
    enum class Kind {
        None,      // nothing to say (a printer that was there before the watch began)
        Gone,      // the followed printer was unplugged
        Back,      // it was plugged in again (it may sit at another path now)
        Arrived,   // another printer arrived: `offer` may be switched to
        Left,      // another printer left
        Watching,  // the device search failed: printers are not followed for now
    };
    Kind kind = Kind::None;
    std::string text;  // the status line; empty with None
};

class FollowedPrinter {
public:
    // `current`: the printer the window's values come from, present now.
    explicit FollowedPrinter(KnownPrinter current);

    PrinterNotice Apply(const PrinterEvent& event);
    // Follows the present printer at `path` from now on; false (and nothing
    // changed) when no printer is present there.
    bool SwitchTo(const std::string& path);

    const KnownPrinter& Current() const { return current_; }
    bool CurrentGone() const { return gone_; }
    // Every printer present, the followed one among them while it is there,
    // in the order they were found.
    const std::vector<KnownPrinter>& Present() const { return present_; }
    // The printer that arrived last and may be switched to; none once it left
    // or was switched to.
    const std::optional<KnownPrinter>& Offer() const { return offer_; }
    // Every printer present, then the followed one when it is gone ("...,
    // unplugged"): what the window offers to choose from.
    std::vector<PrinterChoice> Choices() const;
    // Why every request fails while the followed printer is gone.
    FailureCause GoneCause() const;

private:
    KnownPrinter current_;
    bool gone_ = false;
    std::vector<KnownPrinter> present_;
    std::optional<KnownPrinter> offer_;
};

}  // namespace vantrel::link
