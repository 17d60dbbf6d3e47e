#pragma once
// The command lines of the emulator's programs, parsed with CLI11: a usage
// error ends a program with 2 (the message and "Run with --help" on stderr),
// --help with 0. The programs that run another program take their own options,
// then [--] PROGRAM [ARGS...]. Header-only: only the programs include it.
#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::emulator {

inline constexpr int UsageExitCode = 2;

// The exit code for a parse that ended the program: 0 after --help, 2 after a usage error.
inline int ParseExit(const CLI::App& app, const CLI::ParseError& error)
{
    return app.exit(error) == 0 ? 0 : UsageExitCode;
}

// Parses `app`'s options, then the program to run and its arguments (after
// "--", or from the first word that is not an option). Nothing, with
// `exitCode` set, when the program should end here.
inline std::optional<std::vector<std::string>> ParseOptionsThenProgram(CLI::App& app, int argc, char** argv,
                                                                        int& exitCode)
{
    app.prefix_command();
    app.footer("Runs PROGRAM with ARGS after the options, after \"--\" when it begins with \"-\".");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        exitCode = ParseExit(app, error);
        return std::nullopt;
    }
    std::vector<std::string> program = app.remaining();
    if (!program.empty() && program.front() == "--")
        program.erase(program.begin());
    else if (!program.empty() && program.front().rfind("-", 0) == 0) {
        exitCode = ParseExit(app, CLI::ExtrasError({program.front()}));
        return std::nullopt;
    }
    if (program.empty()) {
        exitCode = ParseExit(app, CLI::RequiredError("PROGRAM"));
        return std::nullopt;
    }
    return program;
}

}  // namespace vantrel::emulator
