/*
 * Lists the printer interfaces on the bus, once as text or a JSON array, and prints one line per
 * printer arrival or departure. PrintPresent searches the bus through a PrinterConnection that has
 * no chosen printer and checks each interface without claiming it. It reads a device ID only from
 * interfaces that are ready, or busy with a USB busy result, by a short probe that chooses the
 * path and then clears the choice again. The same pass prints the listing and returns each printer
 * with its device ID. List turns an empty result into the no-printer failure.
 */
#include "cli/ListCommand.h"

#include <iomanip>
#include <memory>

#include <nlohmann/json.hpp>

#include "cli/Report.h"
#include "cli/Vantrel.h"
#include "link/PrinterConnection.h"
#include "link/DeviceLibrary.h"
#include "link/MessageSink.h"
#include "store/ParameterStore.h"

namespace vantrel::cli {

using link::DeviceLibrary;
using link::MessageSink;
using link::PrinterConnection;
using link::PrinterInterfaceInfo;
using link::UsbBus;
using link::UsbErrorAccess;
using link::UsbOk;
using link::UsbResult;
namespace {
// Drops every message the probe would show, so a listing never stops for a message box.
class NoMessages : public MessageSink {
public:
    void ShowMessage(const std::string&) override {}
};

// One listed interface. `deviceId` stays empty when it was not read or the probe failed, and
// `fields` is then parsed from that empty text.
struct Entry {
    std::string path;
    std::string deviceId;
    std::string status;
    link::InterfaceSharing sharing;
    DeviceIdFields fields;
};

// Order matters: an exported interface is "exported" whatever the check said, and every result
// other than success or access denied falls to "busy".
const char* StatusOf(const PrinterInterfaceInfo& info, UsbResult checked)
{
    if (info.sharing == link::InterfaceSharing::Exported)
        return "exported";
    if (checked == UsbOk)
        return "ready";
    if (checked == UsbErrorAccess)
        return "no-permission";
    return "busy";  // held by another program or a print job, or not usable right now
}

const char* SharingName(link::InterfaceSharing sharing)
{
    switch (sharing) {
    case link::InterfaceSharing::Local: return "local";
    case link::InterfaceSharing::Remote: return "remote";
    case link::InterfaceSharing::Exported: return "exported";
    }
    // Reached only for a value outside the three enumerators.
    return "local";
}

// What the text listing adds after the device ID: where the printer stands.
const char* SharingNote(link::InterfaceSharing sharing)
{
    switch (sharing) {
    case link::InterfaceSharing::Local: return "";
    case link::InterfaceSharing::Remote: return "  (remote: imported over USB/IP)";
    case link::InterfaceSharing::Exported: return "  (exported over USB/IP)";
    }
    return "";
}

// The device ID of the interface at `path` alone, by the probe.
std::string DeviceIdAt(PrinterConnection& connection, const std::string& path)
{
    // The probe works on the connection's chosen printer, so this path is chosen for it and the
    // choice is cleared afterwards. The connection then searches without a choice again for the
    // next interface.
    connection.ChoosePrinter(path);
    DeviceLibrary& library = connection.Library();
    std::string deviceId;
    if (library.Initialise() && library.ProbePrinter() == 0)
        deviceId = library.DeviceId();
    // Shut down even when Initialise failed, so each interface's probe starts from a closed
    // library.
    library.Shutdown();
    connection.ChoosePrinter(std::nullopt);
    return deviceId;
}

nlohmann::ordered_json JsonText(const std::optional<std::string>& text)
{
    // The device ID text is Latin-1. It is converted because nlohmann's dump throws on invalid
    // UTF-8 by default. A missing field becomes JSON null, not an empty string.
    return text ? nlohmann::ordered_json(Latin1ToUtf8(*text)) : nlohmann::ordered_json(nullptr);
}
}  // namespace

std::string FieldsText(const DeviceIdFields& fields)
{
    // A missing field shows as "-", e.g. "MFG:X  MDL:-  SN:-" when only the manufacturer is known.
    return "MFG:" + fields.manufacturer.value_or("-") + "  MDL:" + fields.model.value_or("-") +
           "  SN:" + fields.serial.value_or("-");
}

std::vector<link::KnownPrinter> PrintPresent(const Invocation& invocation, UsbBus& bus, bool json, bool oneLine)
{
    NoMessages messages;
    // Every printer is listed, whatever the choice.
    PrinterConnection connection(&bus, messages, invocation.Connection(false));
    std::vector<PrinterInterfaceInfo> present;
    // A failed search is listed like an empty bus, so List then reports no printer.
    if (connection.Bus().ListEveryPrinterInterface(present) != UsbOk)
        present.clear();

    std::vector<Entry> entries;
    std::vector<link::KnownPrinter> known;
    for (const PrinterInterfaceInfo& info : present) {
        Entry entry{info.path, {}, {}, info.sharing, {}};
        // Found out without taking the printer from a driver, a job or another machine.
        UsbResult checked = connection.Bus().Check(info);
        entry.status = StatusOf(info, checked);
        // A printing printer still has its device ID: the kernel driver's copy.
        if (entry.status == "ready" || (checked == link::UsbErrorBusy && entry.status == "busy"))
            entry.deviceId = DeviceIdAt(connection, info.path);
        entry.fields = ParseDeviceId(entry.deviceId);
        // Every interface is returned, including those without a device ID, so callers see the
        // same set that was printed.
        known.push_back({info, entry.deviceId});
        entries.push_back(std::move(entry));
    }

    if (json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const Entry& entry : entries)
            array.push_back({{"path", entry.path},
                             {"status", entry.status},
                             {"sharing", SharingName(entry.sharing)},
                             {"manufacturer", JsonText(entry.fields.manufacturer)},
                             {"model", JsonText(entry.fields.model)},
                             {"serial", JsonText(entry.fields.serial)}});
        // -1 gives the whole array on one line; otherwise it is indented by two spaces.
        invocation.out << array.dump(oneLine ? -1 : 2) << '\n';
    } else {
        for (const Entry& entry : entries)
            invocation.out << std::left << std::setw(16) << entry.path << ' ' << std::setw(13) << entry.status << ' '
                           << FieldsText(entry.fields) << SharingNote(entry.sharing) << '\n';
    }
    invocation.out << std::flush;
    return known;
}

void PrintEvent(const Invocation& invocation, const link::PrinterEvent& event, bool json)
{
    const char* name = link::PrinterEventName(event.kind);
    // A failed search is not an event for the listing. It goes to standard error only, and nothing
    // is written to standard output.
    if (event.kind == link::PrinterEvent::Kind::SearchFailed) {
        invocation.err << "vantrel: the device search failed (" << link::UsbResultCode(event.search) << ", "
                       << link::UsbResultName(event.search) << "); still watching\n"
                       << std::flush;
        return;
    }
    if (json) {
        nlohmann::ordered_json object = {{"event", name},
                                         {"path", event.printer.path},
                                         {"bus", event.printer.busNumber},
                                         {"address", event.printer.deviceAddress},
                                         {"manufacturer", JsonText(event.fields.manufacturer)},
                                         {"model", JsonText(event.fields.model)},
                                         {"serial", JsonText(event.fields.serial)}};
        // Always compact, one object per line, so a reader can take the stream line by line.
        invocation.out << object.dump() << '\n';
    } else {
        invocation.out << std::left << std::setw(8) << name << ' ' << std::setw(16) << event.printer.path << ' '
                       << FieldsText(event.fields) << '\n';
    }
    invocation.out << std::flush;
}

int List(const Invocation& invocation, UsbBus& bus, bool json)
{
    if (PrintPresent(invocation, bus, json, false).empty()) {
        // The answer is the (empty) list, as JSON too.
        Invocation plain = invocation;
        plain.json = false;
        return plain.Fail(NoPrinter, "no printer found");
    }
    // Done when at least one interface was listed, whatever its status.
    return Done;
}

}  // namespace vantrel::cli
