#pragma once
// Runs a shell command line and keeps what it wrote to standard output and
// its exit status (-1 when it did not exit normally or could not start).
#include <sys/wait.h>

#include <cstdio>
#include <string>

struct ShellOutcome {
    int status = -1;
    std::string out;
};

inline ShellOutcome RunShell(const std::string& command)
{
    ShellOutcome run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
