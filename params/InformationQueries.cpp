/*
 * Reads the printer into the parameter store as one session action: three flash queries (IP
 * address, gateway, serial number), four report scripts and a parameter-block read, in that order.
 * Each query runs only when the action grants its step. Any reply that carries a data block
 * overwrites the store's parameter block. Free helpers turn a read's outcome into the status line,
 * tell real values from TRUE/FALSE replies and take the model out of a device ID.
 */
#include "params/InformationQueries.h"

#include <algorithm>
#include <iterator>
#include <strings.h>

#include "maa/MaaSession.h"
#include "store/ParameterStore.h"

namespace vantrel::params {

using link::ActionContext;
using link::ActionOutcome;
using maa::MaaSession;
using maa::ScriptCommand;
using maa::SessionAction;
using store::LineList;
using store::ParameterStore;

namespace {
// Each parameter query puts the reply text into one store field and sets the matching validity
// flag.
struct ParameterQuery {
    const char* step;
    const char* key;
    std::string ParameterStore::*field;
    bool ParameterStore::*flag;
};

constexpr ParameterQuery ParameterQueries[] = {
    {"Reading the IP address", "GET_IP_Address", &ParameterStore::ipAddress, &ParameterStore::ipAddressValid},
    {"Reading the gateway", "GET_Gateway", &ParameterStore::gateway, &ParameterStore::gatewayValid},
    {"Reading the serial number", "GET_SerialNumber", &ParameterStore::serialNumber,
     &ParameterStore::serialNumberValid},
};

struct ReportQuery {
    const char* step;
    const char* command;
    LineList ParameterStore::*lines;
};

constexpr ReportQuery ReportQueries[] = {
    {"Reading the system report", "SPI_GET_SYSTEM_DATA()", &ParameterStore::systemData},
    {"Reading the network configuration", "SPI_GET_NETWORK_CONFIG_DATA()", &ParameterStore::networkConfigData},
    {"Reading the supplies report", "SPI_GET_SUPPLIES_DATA()", &ParameterStore::suppliesData},
    {"Reading the error log", "SPI_GET_ERROR_LOG_DATA()", &ParameterStore::errorLogData},
};
}  // namespace

// Example with refresh true and a failed step "Reading the gateway" whose cause failed: "Refresh
// did not complete: Reading the gateway failed: " plus the cause's brief text and ".". An
// incomplete outcome with no failed step is reported as cancelled by the user.
std::string ReadStatusLine(const ActionOutcome& outcome, bool refresh)
{
    if (outcome.Complete())
        return {};
    std::string text = refresh ? "Refresh did not complete: " : "The read of the printer did not complete: ";
    if (outcome.Failed()) {
        text += outcome.failedStep + " failed";
        if (outcome.cancelled)
            text += " (cancelled by the user)";
        else if (outcome.cause.Failed())
            text += ": " + outcome.cause.Brief();
    } else {
        text += "cancelled by the user";
    }
    return text + ".";
}

// Compared without regard to case against the whole text, so "true" is not a value while " TRUE"
// and "TRUE1" are; an empty reply counts as a value.
bool IsValueReply(const std::string& reply)
{
    return strcasecmp(reply.c_str(), "TRUE") != 0 && strcasecmp(reply.c_str(), "FALSE") != 0;
}

// Three parameter queries, four reports and the one parameter-block read make eight steps; the
// session's framing steps are added to these.
const int InformationQueries::ReadSteps =
    static_cast<int>(std::size(ParameterQueries) + std::size(ReportQueries)) + 1 + SessionAction::FramingSteps;

InformationQueries::InformationQueries(MaaSession& session, ParameterStore& store) : session_(session), store_(store) {}

void InformationQueries::KeepBlock(const maa::Reply& reply)
{
    if (!reply.block)
        return;
    // Copies from the start of the store's block; the recorded length tells how much of the block
    // this reply filled.
    std::copy(reply.block->begin(), reply.block->end(), store_.parameterBlock.begin());
    store_.parameterBlockLength = static_cast<uint32_t>(reply.block->size());
}

void InformationQueries::QueryParameters(SessionAction& action)
{
    for (const ParameterQuery& query : ParameterQueries) {
        // A refused step ends this loop, so none of the later parameters is asked for.
        if (!action.Step(query.step))
            return;
        maa::Reply reply = session_.Ask(ScriptCommand::Flash(query.key, "1"));
        KeepBlock(reply);
        // A reply with a zero byte inside is cut there by the exchange already.
        store_.*query.flag = IsValueReply(reply.text);
        store_.*query.field = std::move(reply.text);
    }
}

void InformationQueries::QueryReports(SessionAction& action)
{
    for (const ReportQuery& query : ReportQueries) {
        if (!action.Step(query.step))
            return;
        maa::Reply reply = session_.Ask(ScriptCommand(query.command), MaaSession::ReplyShape::Lines);
        KeepBlock(reply);
        // A failed report leaves the store's earlier lines in place, but a block it carries has
        // already been kept.
        if (reply.ok)
            store_.*query.lines = std::move(reply.lines);
    }
}

void InformationQueries::QueryParameterBlock(SessionAction& action)
{
    if (action.Step("Reading the parameter block"))
        KeepBlock(session_.Ask(ScriptCommand("GhostRead()")));
}

// Example: "MFG:X;MDL:ABC 12;CMD:Y;" gives "ABC 12". "MDL:ABC" with no ";" gives "ABC", because
// find returns npos and substr then takes the rest.
std::string ModelOf(const std::string& deviceId)
{
    std::size_t start = deviceId.find("MDL:");
    if (start == std::string::npos)
        return {};
    std::string model = deviceId.substr(start + 4);
    return model.substr(0, model.find(';'));
}

ActionOutcome InformationQueries::ReadAtStartup(const ActionContext& context)
{
    return Read(true, context);
}

ActionOutcome InformationQueries::ReadOnRefresh(const ActionContext& context)
{
    return Read(false, context);
}

ActionOutcome InformationQueries::Read(bool atStartup, const ActionContext& context)
{
    // The action is given only the query steps; SessionAction adds its own opening and closing.
    SessionAction action(session_, context, ReadSteps - SessionAction::FramingSteps);
    action.Open();
    // The model comes from the device ID already in the store, before any query runs; a refresh
    // keeps the last model.
    if (atStartup)
        modelText_ = ModelOf(store_.deviceId);
    // A part that stops early does not skip the next part: each part asks the action for its own
    // step, and the action decides whether it runs.
    QueryParameters(action);
    QueryReports(action);
    QueryParameterBlock(action);
    return action.Close();
}

}  // namespace vantrel::params
