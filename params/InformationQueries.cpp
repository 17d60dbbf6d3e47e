#include "params/InformationQueries.h"

#include <cstdio>
#include <strings.h>

#include "maa/MaaSession.h"
#include "store/ParameterStore.h"

namespace vantrel::params {

using link::ActionContext;
using link::ActionOutcome;
using link::UsbActionScope;
using maa::MaaSession;
using maa::OpeningSessionStep;
using maa::SessionAction;
using store::LineList;
using store::ParameterStore;

namespace {
struct ParameterQuery {
    const char* step;
    const char* key;
    std::string ParameterStore::*field;
    int32_t ParameterStore::*flag;
};

constexpr ParameterQuery ParameterQueries[] = {
    {"Reading the IP address", "GET_IP_Address", &ParameterStore::IpAddress, &ParameterStore::IpAddressValid},
    {"Reading the gateway", "GET_Gateway", &ParameterStore::Gateway, &ParameterStore::GatewayValid},
    {"Reading the serial number", "GET_SerialNumber", &ParameterStore::SerialNumber,
     &ParameterStore::SerialNumberValid},
};

struct ReportQuery {
    const char* step;
    const char* command;
    LineList ParameterStore::*lines;
};

constexpr ReportQuery ReportQueries[] = {
    {"Reading the system report", "SPI_GET_SYSTEM_DATA()", &ParameterStore::SystemData},
    {"Reading the network configuration", "SPI_GET_NETWORK_CONFIG_DATA()", &ParameterStore::NetworkConfigData},
    {"Reading the supplies report", "SPI_GET_SUPPLIES_DATA()", &ParameterStore::SuppliesData},
    {"Reading the error log", "SPI_GET_ERROR_LOG_DATA()", &ParameterStore::ErrorLogData},
};
}  // namespace

std::string FlashCall(const std::string& key, const std::string& value)
{
    std::string command = "Flash_Vantrel_Tool(\"";
    command += key;
    command += "\",0,\"";
    command += value;
    command += "\")";
    return command;
}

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

bool IsValueReply(const std::string& reply)
{
    return strcasecmp(reply.c_str(), "TRUE") != 0 && strcasecmp(reply.c_str(), "FALSE") != 0;
}

InformationQueries::InformationQueries(MaaSession& session, ParameterStore& store) : session_(session), store_(store) {}

void InformationQueries::QueryParameters()
{
    QueryParameters(nullptr);
}

void InformationQueries::QueryReports()
{
    QueryReports(nullptr);
}

void InformationQueries::QueryGhostData()
{
    QueryGhostData(nullptr);
}

namespace {
// Begins the next step of `action`; false when the action stops here.
bool Begin(SessionAction* action, const char* step)
{
    if (!action)
        return true;
    if (!action->Going())
        return false;
    action->Next(step);
    return true;
}
}  // namespace

void InformationQueries::QueryParameters(SessionAction* action)
{
    for (const ParameterQuery& query : ParameterQueries) {
        if (!Begin(action, query.step))
            return;
        int32_t length = session_.ComposeCommand(FlashCall(query.key, "1"));
        std::string reply = session_.SendScript(length);
        store_.*query.field = reply;
        // A reply with a zero byte inside is cut there by the exchange already.
        store_.*query.flag = IsValueReply(store_.*query.field) ? 1 : 0;
    }
}

void InformationQueries::QueryReports(SessionAction* action)
{
    for (const ReportQuery& query : ReportQueries) {
        if (!Begin(action, query.step))
            return;
        int32_t length = session_.ComposeCommand(query.command);
        session_.SendScriptLines(store_.*query.lines, length);
    }
}

void InformationQueries::QueryGhostData(SessionAction* action)
{
    if (!Begin(action, "Reading the parameter block"))
        return;
    int32_t length = session_.ComposeCommand("GhostRead()");
    session_.SendScript(length);
}

void InformationQueries::ExtractModel()
{
    // The model is the text between the first "MDL:" and the next ";". Without
    // "MDL:" there is no model, and a model that runs to the end of the text is kept whole.
    std::string& id = store_.DeviceId;
    std::size_t start = id.find("MDL:");
    if (start == std::string::npos) {
        id.clear();
    } else {
        id.erase(0, start + 4);
        std::size_t end = id.find(';');
        if (end != std::string::npos)
            id.erase(end);
    }
    ModelText = id;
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
    UsbActionScope scope(session_.Link().Bus(), context.cancel);
    SessionAction action(session_, context, ReadSteps);
    action.Next(OpeningSessionStep);
    session_.MAAStart();
    if (atStartup)
        ExtractModel();
    QueryParameters(&action);
    QueryReports(&action);
    QueryGhostData(&action);
    action.Close();
    return action.Finish();
}

}  // namespace vantrel::params
