#include "params/InformationQueries.h"

#include <cstdio>
#include <strings.h>

#include "maa/MaaSession.h"
#include "store/ParameterStore.h"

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

bool IsValueReply(const std::string& reply)
{
    return strcasecmp(reply.c_str(), "TRUE") != 0 && strcasecmp(reply.c_str(), "FALSE") != 0;
}

InformationQueries::InformationQueries(MaaSession& session, ParameterStore& store) : session_(session), store_(store) {}

void InformationQueries::QueryParameters()
{
    ActionSteps steps({}, 0);
    QueryParameters(steps);
}

void InformationQueries::QueryReports()
{
    ActionSteps steps({}, 0);
    QueryReports(steps);
}

void InformationQueries::QueryGhostData()
{
    ActionSteps steps({}, 0);
    QueryGhostData(steps);
}

void InformationQueries::QueryParameters(ActionSteps& steps)
{
    for (const ParameterQuery& query : ParameterQueries) {
        steps.Next(query.step);
        int32_t length = session_.ComposeCommand(FlashCall(query.key, "1"));
        std::string reply = session_.SendScript(length);
        store_.*query.field = reply;
        // A reply with a zero byte inside is cut there by the exchange already.
        store_.*query.flag = IsValueReply(store_.*query.field) ? 1 : 0;
    }
}

void InformationQueries::QueryReports(ActionSteps& steps)
{
    for (const ReportQuery& query : ReportQueries) {
        steps.Next(query.step);
        int32_t length = session_.ComposeCommand(query.command);
        session_.SendScriptLines(store_.*query.lines, length);
    }
}

void InformationQueries::QueryGhostData(ActionSteps& steps)
{
    steps.Next("Reading the parameter block");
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

void InformationQueries::ReadAtStartup(const ActionContext& context)
{
    Read(true, context);
}

void InformationQueries::ReadOnRefresh(const ActionContext& context)
{
    Read(false, context);
}

void InformationQueries::Read(bool atStartup, const ActionContext& context)
{
    UsbActionScope action(session_.Link().Bus(), context.cancel);
    SessionProgress lines(session_, context.progress);
    ActionSteps steps(context, ReadSteps);
    steps.Next(OpeningSessionStep);
    session_.MAAStart();
    if (atStartup)
        ExtractModel();
    QueryParameters(steps);
    QueryReports(steps);
    QueryGhostData(steps);
    steps.Next(ClosingSessionStep);
    session_.MAAStop();
}
