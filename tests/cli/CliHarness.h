#pragma once
// Runs the vantrel commands in-process against emulated printers.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/Vantrel.h"
#include "support/EmulatedHarness.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"

// The window program's start-up read of a printer set up as `config`: what
// it stored, and every OUT transfer it made.
struct WindowProgramRead {
    vantrel::store::ParameterStore store;
    std::vector<vantrel::link::Bytes> wire;
};

inline WindowProgramRead ReadAsTheWindowProgram(const vantrel::emulator::EmulatorConfig& config)
{
    vantrel::emulator::PrinterEmulator twin(config);
    vantrel::emulator::EmulatedUsbBus twinBus;
    twinBus.Attach(twin);
    WindowProgramRead read;
    vantrel::link::PipeTransport link(twinBus, vantrel::link::Diagnostics::Silent());
    vantrel::maa::MaaSession session(link);
    vantrel::params::InformationQueries(session, read.store).ReadAtStartup();
    read.wire = twin.OutTransfers();
    return read;
}

// The demo printer, which answers a whole start-up read, with this serial
// number in its settings and its system report.
inline vantrel::emulator::EmulatorConfig PrinterWithSerial(const std::string& serial)
{
    vantrel::emulator::EmulatorConfig config = vantrel::emulator::DemoPrinterConfig();
    config.serialNumber = serial;
    config.reports[0][1] = "Serial Number        : " + serial;
    return config;
}

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

class CliTest : public ::testing::Test {
protected:
    CliTest()
        : folder_(std::filesystem::temp_directory_path() /
                  ("vantrel-cli-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::create_directories(folder_);
    }
    ~CliTest() override { std::filesystem::remove_all(folder_); }

    CliRun Vantrel(const std::vector<std::string>& arguments)
    {
        std::ostringstream out, err;
        vantrel::cli::Environment environment{&harness.bus, out, err, false};
        CliRun run;
        run.status = vantrel::cli::RunVantrel(arguments, environment);
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    // A path in the test folder, with the platform's separators (as the program writes paths).
    std::string Path(const std::string& name) const { return (folder_ / name).make_preferred().string(); }

    static vantrel::link::Bytes ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return vantrel::link::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteBytes(const std::string& path, const vantrel::link::Bytes& bytes)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static bool Sent(const vantrel::emulator::PrinterEmulator& printer, const std::string& command)
    {
        for (const std::string& received : printer.Commands())
            if (received.rfind(command, 0) == 0)
                return true;
        return false;
    }

    EmulatedHarness harness;

private:
    std::filesystem::path folder_;
};
