#pragma once
// main() of a benchmark program with widgets: Qt's offscreen platform, then
// Google Benchmark with the program's arguments.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>

inline int RunOffscreenBenchmarks(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
