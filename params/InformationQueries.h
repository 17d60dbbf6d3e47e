#pragma once
// The main window's read of the printer: parameters, reports and the
// parameter block, inside one session, at start-up and on every Refresh.
#include <string>

#include "link/ActionControl.h"
#include "link/ActionOutcome.h"

namespace vantrel::store {
struct ParameterStore;
}  // namespace vantrel::store

namespace vantrel::maa {
class MaaSession;
class SessionAction;
}  // namespace vantrel::maa

namespace vantrel::params {

class InformationQueries {
public:
    InformationQueries(maa::MaaSession& session, store::ParameterStore& store);

    void QueryParameters();
    void QueryReports();
    void QueryGhostData();
    void ExtractModel();

    // MAAStart, ExtractModel, QueryParameters, QueryReports, QueryGhostData,
    // MAAStop: one action. Once `context` is cancelled every remaining query
    // fails as a failed query does, and the session is closed all the same.
    // The outcome names the first step that failed, with its text and cause.
    link::ActionOutcome ReadAtStartup(const link::ActionContext& context = {});
    // The same without ExtractModel.
    link::ActionOutcome ReadOnRefresh(const link::ActionContext& context = {});
    static constexpr int ReadSteps = 10;

    std::string ModelText;

private:
    link::ActionOutcome Read(bool atStartup, const link::ActionContext& context);
    void QueryParameters(maa::SessionAction* action);
    void QueryReports(maa::SessionAction* action);
    void QueryGhostData(maa::SessionAction* action);

    maa::MaaSession& session_;
    store::ParameterStore& store_;
};

// The main window's status line after a read: empty when the read was
// complete, else that it did not complete, with the step and the cause.
std::string ReadStatusLine(const link::ActionOutcome& outcome, bool refresh);

// Flash_Vantrel_Tool("<key>",0,"<value>"), the value inserted unchanged.
std::string FlashCall(const std::string& key, const std::string& value);

// "TRUE" or "FALSE" in any letter case, as the whole text, is not a value.
bool IsValueReply(const std::string& reply);

}  // namespace vantrel::params
