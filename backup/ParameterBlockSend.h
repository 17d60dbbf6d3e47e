#pragma once
// The printer session behind the Backup and Restore page's "Send to Printer":
// announce the upload, send the first ParameterBlockLength bytes of ParameterBlock,
// then the GhostWrite command that names them. One action; the outcome says
// whether the parameter block may not have reached the printer.
#include "link/ActionControl.h"
#include "params/SendOutcome.h"

namespace vantrel::maa {
class MaaSession;
}  // namespace vantrel::maa

namespace vantrel::store {
struct ParameterStore;
}  // namespace vantrel::store

namespace vantrel::backup {

params::SendOutcome SendParameterBlock(maa::MaaSession& session, const store::ParameterStore& store,
                                           const link::ActionContext& context = {});

}  // namespace vantrel::backup
