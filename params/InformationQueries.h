#pragma once
// The main window's read of the printer: parameters, reports and the
// parameter block, inside one session, at start-up and on every Refresh.
#include <string>

struct ParameterStore;
class MaaSession;

class InformationQueries {
public:
    InformationQueries(MaaSession& session, ParameterStore& store);

    void QueryParameters();
    void QueryReports();
    void QueryGhostData();
    void ExtractModel();

    // MAAStart, ExtractModel, QueryParameters, QueryReports, QueryGhostData, MAAStop.
    void ReadAtStartup();
    // The same without ExtractModel.
    void ReadOnRefresh();

    std::string ModelText;

private:
    MaaSession& session_;
    ParameterStore& store_;
};

// Flash_Vantrel_Tool("<key>",0,"<value>"), the value inserted unchanged.
std::string FlashCall(const std::string& key, const std::string& value);

// "TRUE" or "FALSE" in any letter case, as the whole text, is not a value.
bool IsValueReply(const std::string& reply);
