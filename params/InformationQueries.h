#pragma once
// The main window's read of the printer: parameters, reports and the
// parameter block, inside one session, at start-up and on every Refresh.
#include <string>

#include "maa/StepObserver.h"

struct ParameterStore;
class MaaSession;

class InformationQueries {
public:
    InformationQueries(MaaSession& session, ParameterStore& store);

    // Each command is one step, named by its key or its call text.
    void QueryParameters(const StepObserver& observe = {});
    void QueryReports(const StepObserver& observe = {});
    void QueryGhostData(const StepObserver& observe = {});
    void ExtractModel();

    // MAAStart, ExtractModel, QueryParameters, QueryReports, QueryGhostData, MAAStop.
    // The session's start and stop are the steps "MAAStart" and "MAAStop".
    void ReadAtStartup(const StepObserver& observe = {});
    // The same without ExtractModel.
    void ReadOnRefresh(const StepObserver& observe = {});

    std::string ModelText;

private:
    MaaSession& session_;
    ParameterStore& store_;
};

// Flash_Vantrel_Tool("<key>",0,"<value>"), the value inserted unchanged.
std::string FlashCall(const std::string& key, const std::string& value);

// "TRUE" or "FALSE" in any letter case, as the whole text, is not a value.
bool IsValueReply(const std::string& reply);
