#include "cli/Invocation.h"

namespace vantrel {

void Invocation::Progress(const std::string& text) const
{
    if (progress)
        err << text << '\n' << std::flush;
}

int Invocation::Fail(int status, const std::string& text) const
{
    err << "vantrel: " << text << '\n' << std::flush;
    return status;
}

Diagnostics Invocation::LinkDiagnostics() const
{
    if (!trace)
        return Diagnostics::Silent();
    std::ostream* stream = &err;
    auto toErr = [stream](const std::string& text) { *stream << text << std::flush; };
    return Diagnostics{toErr, toErr};
}

}  // namespace vantrel
