#include "params/InformationQueries.h"

#include <cstdio>
#include <strings.h>

#include "maa/MaaSession.h"
#include "params/ParameterStore.h"

namespace {
struct ParameterQuery {
    const char* key;
    std::string ParameterStore::*field;
    int32_t ParameterStore::*flag;
};

constexpr ParameterQuery ParameterQueries[] = {
    {"GET_IP_Address", &ParameterStore::IpAddress, &ParameterStore::IpAddressValid},
    {"GET_Gateway", &ParameterStore::Gateway, &ParameterStore::GatewayValid},
    {"GET_SerialNumber", &ParameterStore::SerialNumber, &ParameterStore::SerialNumberValid},
};

struct ReportQuery {
    const char* command;
    LineList ParameterStore::*lines;
};

constexpr ReportQuery ReportQueries[] = {
    {"SPI_GET_SYSTEM_DATA()", &ParameterStore::SystemData},
    {"SPI_GET_NETWORK_CONFIG_DATA()", &ParameterStore::NetworkConfigData},
    {"SPI_GET_SUPPLIES_DATA()", &ParameterStore::SuppliesData},
    {"SPI_GET_ERROR_LOG_DATA()", &ParameterStore::ErrorLogData},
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

void InformationQueries::QueryParameters(const StepObserver& observe)
{
    for (const ParameterQuery& query : ParameterQueries) {
        int32_t length = session_.ComposeCommand(FlashCall(query.key, "1"));
        std::string reply = session_.SendScript(length);
        store_.*query.field = reply;
        // A reply with a zero byte inside is cut there by the exchange already.
        store_.*query.flag = IsValueReply(store_.*query.field) ? 1 : 0;
        ReportStep(observe, query.key);
    }
}

void InformationQueries::QueryReports(const StepObserver& observe)
{
    for (const ReportQuery& query : ReportQueries) {
        int32_t length = session_.ComposeCommand(query.command);
        session_.SendScriptLines(store_.*query.lines, length);
        ReportStep(observe, query.command);
    }
}

void InformationQueries::QueryGhostData(const StepObserver& observe)
{
    int32_t length = session_.ComposeCommand("GhostRead()");
    session_.SendScript(length);
    ReportStep(observe, "GhostRead()");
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

void InformationQueries::ReadAtStartup(const StepObserver& observe)
{
    session_.MAAStart();
    ReportStep(observe, "MAAStart");
    ExtractModel();
    QueryParameters(observe);
    QueryReports(observe);
    QueryGhostData(observe);
    session_.MAAStop();
    ReportStep(observe, "MAAStop");
}

void InformationQueries::ReadOnRefresh(const StepObserver& observe)
{
    session_.MAAStart();
    ReportStep(observe, "MAAStart");
    QueryParameters(observe);
    QueryReports(observe);
    QueryGhostData(observe);
    session_.MAAStop();
    ReportStep(observe, "MAAStop");
}
