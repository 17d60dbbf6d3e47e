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
struct Reply;
}  // namespace vantrel::maa

namespace vantrel::params {

class InformationQueries {
public:
    InformationQueries(maa::MaaSession& session, store::ParameterStore& store);

    // One action: the session's start, the model from the probe's device
    // ID (at start-up only), the parameters, the reports and the parameter
    // block into the store, the session's end. A failed query does not stop
    // the read, unless `context` asks for that; a session start refused as
    // busy ends it at once (maa::SessionAction). Once `context` is cancelled
    // every remaining query fails as a failed query does, and the session is
    // closed all the same. The outcome names the first step that failed,
    // with its text and cause.
    link::ActionOutcome ReadAtStartup(const link::ActionContext& context = {});
    // The same without the model.
    link::ActionOutcome ReadOnRefresh(const link::ActionContext& context = {});
    // The read's steps, its session's opening and closing included.
    static const int ReadSteps;

    // The model the last read at start-up took from the device ID.
    const std::string& ModelText() const { return modelText_; }

private:
    link::ActionOutcome Read(bool atStartup, const link::ActionContext& context);
    void QueryParameters(maa::SessionAction& action);
    void QueryReports(maa::SessionAction& action);
    void QueryParameterBlock(maa::SessionAction& action);
    // A reply's data block goes to the store's parameter block.
    void KeepBlock(const maa::Reply& reply);

    maa::MaaSession& session_;
    store::ParameterStore& store_;
    std::string modelText_;
};

// The model in an IEEE 1284 device ID: the text between the first "MDL:" and
// the next ";" (to the end when there is none); empty without "MDL:".
std::string ModelOf(const std::string& deviceId);

// The main window's status line after a read: empty when the read was
// complete, else that it did not complete, with the step and the cause.
std::string ReadStatusLine(const link::ActionOutcome& outcome, bool refresh);

// "TRUE" or "FALSE" in any letter case, as the whole text, is not a value.
bool IsValueReply(const std::string& reply);

}  // namespace vantrel::params
