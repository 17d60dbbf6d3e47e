#pragma once
// The demo printer with `totalLines` report lines of typical length, shared
// out over its four reports.
#include <cstddef>
#include <string>

#include "emulator/PrinterEmulator.h"

inline vantrel::emulator::EmulatorConfig PrinterWithReportLines(std::size_t totalLines)
{
    vantrel::emulator::EmulatorConfig config = vantrel::emulator::DemoPrinterConfig();
    for (std::size_t r = 0; r < 4; ++r) {
        config.reports[r].clear();
        const std::size_t lines = totalLines / 4 + (r < totalLines % 4 ? 1 : 0);
        for (std::size_t i = 0; i < lines; ++i)
            config.reports[r].push_back("Report line " + std::to_string(i) + " : some value of typical length");
    }
    return config;
}
