/*
 * Checks each given setting, then finds the printer, sends the settings in one Direct Setting send
 * and prints what was sent. Every check runs before Find, so bad input fails with BadUsage without
 * touching the printer.
 */
#include "cli/SetCommand.h"

#include "cli/PrinterSession.h"
#include "cli/Vantrel.h"
#include "params/DirectSettingsSend.h"

namespace vantrel::cli {

using link::ActionContext;
using link::UsbBus;
using maa::MaaSession;
using params::DirectSettings;
using params::ParseDottedAddress;
using params::SendDirectSettings;
using params::SerialNumberFits;
using params::SerialNumberLimit;

int Set(const Invocation& invocation, UsbBus& bus, const SetOptions& options)
{
    DirectSettings settings;
    if (options.serialNumber) {
        if (!SerialNumberFits(*options.serialNumber))
            return invocation.Fail(BadUsage, "the serial number has " + std::to_string(options.serialNumber->size()) +
                                                 " characters; at most " + std::to_string(SerialNumberLimit) +
                                                 " are allowed");
        settings.serialNumber = options.serialNumber;
    }
    // The table binds each option to its setting by reference, so one loop parses both addresses
    // into `settings`.
    const struct {
        const std::optional<std::string>& given;
        std::optional<std::string>& setting;
        const char* option;
    } addresses[] = {{options.ipAddress, settings.ipAddress, "--ip"}, {options.gateway, settings.gateway, "--gateway"}};
    for (const auto& address : addresses) {
        if (!address.given)
            continue;
        // The parsed form, not the typed text, is what gets sent and printed.
        address.setting = ParseDottedAddress(*address.given);
        if (!address.setting)
            return invocation.Fail(BadUsage, std::string(address.option) + " " + *address.given +
                                                 " is not a dotted address A.B.C.D with fields 0 to 255");
    }
    // Only the options that were given are sent; with none given there is nothing to do.
    if (!settings.serialNumber && !settings.ipAddress && !settings.gateway)
        return invocation.Fail(BadUsage, "nothing to set: give --ip, --gateway or --serial");

    PrinterSession printer(bus, invocation);
    if (int found = printer.Find(); found != Done)
        return found;
    invocation.Progress("Sending the settings to the printer");
    // RunSend runs the send on the found printer. A non-Done result is returned as it is, and
    // nothing is printed.
    if (int sent = printer.RunSend([&settings](MaaSession& session, const ActionContext& context) {
            return SendDirectSettings(session, settings, context);
        });
        sent != Done)
        return sent;
    std::string sent;
    auto add = [&sent](const char* what, const std::optional<std::string>& value) {
        if (value)
            sent += (sent.empty() ? "" : ", ") + std::string(what) + " " + *value;
    };
    add("serial number", settings.serialNumber);
    add("IP address", settings.ipAddress);
    add("gateway", settings.gateway);
    invocation.out << "Sent to the printer: " << sent << '\n';
    return Done;
}

}  // namespace vantrel::cli
