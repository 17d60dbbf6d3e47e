/*
 * Follows one chosen printer as printers are plugged in and out. present_ lists the printers seen,
 * current_ is the followed one, gone_ marks that it was unplugged, and offer_ holds the latest
 * other printer to arrive. Apply turns each bus event into a notice and updates this state.
 * SwitchTo changes the followed printer to one that is present, Choices builds the list to pick
 * from, and GoneCause describes the unplugged printer as a failure.
 */
#include "link/FollowedPrinter.h"

#include <algorithm>

namespace vantrel::link {

namespace {
std::optional<std::string> SerialOf(const std::string& deviceId)
{
    std::optional<std::string> serial = ParseDeviceId(deviceId).serial;
    // An empty serial counts as none, so printers reporting "SN:;" are told apart by ID and path
    // instead.
    if (serial && serial->empty())
        serial.reset();
    return serial;
}
}  // namespace

std::string PrinterName(const KnownPrinter& printer)
{
    const std::optional<std::string> model = ParseDeviceId(printer.deviceId).model;
    const std::optional<std::string> serial = SerialOf(printer.deviceId);
    const std::string where = serial ? "serial " + *serial : "at " + printer.info.path;
    if (!model || model->empty())
        return where;
    // With model "X1" and serial "ABC" this gives "X1 (serial ABC)"; without a serial, "X1 at
    // usb:1-2:1.0"; without a model, just the serial or path part.
    return serial ? *model + " (" + where + ")" : *model + " " + where;
}

bool SamePrinter(const KnownPrinter& a, const KnownPrinter& b)
{
    const std::optional<std::string> first = SerialOf(a.deviceId);
    const std::optional<std::string> second = SerialOf(b.deviceId);
    // Once either side has a serial, both must have the same one, so a printer with a serial never
    // matches one without.
    if (first || second)
        return first == second;
    return a.deviceId == b.deviceId && a.info.path == b.info.path;
}

FollowedPrinter::FollowedPrinter(KnownPrinter current) : current_(std::move(current)), present_{current_} {}

PrinterNotice FollowedPrinter::Apply(const PrinterEvent& event)
{
    using Kind = PrinterNotice::Kind;
    const KnownPrinter printer{event.printer, event.deviceId};
    switch (event.kind) {
    case PrinterEvent::Kind::SearchFailed:
        // A failed search changes nothing; it only says that following has stopped for now.
        return {Kind::Watching, "Printers cannot be followed for now: the device search failed (" +
                                    std::string(UsbResultName(event.search)) + ")."};
    case PrinterEvent::Kind::Left: {
        std::erase_if(present_, [&](const KnownPrinter& p) { return SameDevice(p.info, event.printer); });
        if (offer_ && SameDevice(offer_->info, event.printer))
            offer_.reset();
        // Only the first departure of the followed printer marks it gone.
        if (!gone_ && SameDevice(current_.info, event.printer)) {
            gone_ = true;
            return {Kind::Gone, "The printer " + PrinterName(current_) + " was unplugged. Plug it in again to go on."};
        }
        return {Kind::Left, "The other printer " + PrinterName(printer) + " was unplugged."};
    }
    case PrinterEvent::Kind::Arrived:
        break;
    }
    present_.push_back(printer);
    // The followed printer coming back, possibly at a new path, takes the place of the old entry
    // in current_, so later requests use its new interface.
    if (gone_ && SamePrinter(current_, printer)) {
        current_ = printer;
        gone_ = false;
        return {Kind::Back, "The printer " + PrinterName(current_) + " is back."};
    }
    // Printers already there when watching began give an empty notice and are not offered.
    if (event.atFirstLook)
        return {};
    offer_ = printer;
    return {Kind::Arrived, "Another printer arrived: " + PrinterName(printer) + "."};
}

bool FollowedPrinter::SwitchTo(const std::string& path)
{
    // The first present printer at that path is taken.
    const auto found =
        std::find_if(present_.begin(), present_.end(), [&](const KnownPrinter& p) { return p.info.path == path; });
    if (found == present_.end())
        return false;
    current_ = *found;
    gone_ = false;
    if (offer_ && offer_->info.path == path)
        offer_.reset();
    return true;
}

std::vector<PrinterChoice> FollowedPrinter::Choices() const
{
    // Without a serial number the name holds the path already.
    const auto entry = [](const KnownPrinter& p) {
        // A name with a serial holds no path, so " on <path>" is added to tell entries apart.
        return SerialOf(p.deviceId) ? PrinterName(p) + " on " + p.info.path : PrinterName(p);
    };
    std::vector<PrinterChoice> choices;
    for (const KnownPrinter& p : present_)
        choices.push_back({p.info.path, entry(p), !gone_ && SameDevice(p.info, current_.info)});
    if (gone_)
        choices.push_back({current_.info.path, entry(current_) + ", unplugged", true});
    return choices;
}

FailureCause FollowedPrinter::GoneCause() const
{
    // The NoPrinter kind makes PrinterGone() true for this cause.
    return FailureCause::NoPrinterFound("the printer " + PrinterName(current_) + " was unplugged", current_.info.path);
}

}  // namespace vantrel::link
