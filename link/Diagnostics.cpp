#include "link/Diagnostics.h"

#include <cstdio>

Diagnostics Diagnostics::Standard()
{
    Diagnostics d;
    d.debuggerOutput = [](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    };
    d.standardOutput = [](const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
    return d;
}

Diagnostics Diagnostics::Silent()
{
    Diagnostics d;
    d.debuggerOutput = d.standardOutput = [](const std::string&) {};
    return d;
}
