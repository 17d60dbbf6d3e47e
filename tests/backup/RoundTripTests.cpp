/*
 * Reads an emulated printer's reports and block into a ParameterStore through the start-up query
 * path. It then saves the store with SaveBackupFileSafely, loads the file back, and expects every
 * field to match what the emulator was configured with.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "backup/BackupFile.h"
#include "support/EmulatedHarness.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "params/InformationQueries.h"
#include "store/ParameterStore.h"

using vantrel::backup::BackupStatus;
using vantrel::backup::BackupRecord;
using vantrel::backup::LoadBackupFile;
using vantrel::backup::RecordFromStore;
using vantrel::backup::SaveBackupFileSafely;
using vantrel::emulator::DemoPrinterConfig;
using vantrel::emulator::EmulatorConfig;
using vantrel::link::PipeTransport;
using vantrel::maa::MaaSession;
using vantrel::params::InformationQueries;
using vantrel::store::ParameterStore;

TEST(RoundTrip, PrinterDataSurvivesABackupFile)
{
    EmulatorConfig printerData = DemoPrinterConfig();
    // The supplies report gets an empty first line and a 300-character line, longer than a
    // one-byte string prefix can hold.
    printerData.reports[2] = {"", "supplies with an empty line above", std::string(300, 's')};
    EmulatedHarness harness;
    harness.AddPrinter(printerData);
    ParameterStore store;
    PipeTransport link(harness.Bus());
    MaaSession session(link);
    InformationQueries queries(session, store);
    queries.ReadAtStartup();

    // The process id keeps parallel runs apart; the file is removed as soon as it has been loaded.
    std::string path = (std::filesystem::temp_directory_path() / ("vantrel-roundtrip-" + std::to_string(::getpid()) + ".bk")).string();
    ASSERT_EQ(SaveBackupFileSafely(path, RecordFromStore(store)).status, BackupStatus::Ok);
    BackupRecord loaded;
    ASSERT_EQ(LoadBackupFile(path, loaded).status, BackupStatus::Ok);
    std::filesystem::remove(path);

    auto asSent = [](const std::vector<std::string>& lines) {
        std::vector<std::string> shown;
        for (const std::string& line : lines)
            shown.push_back(line == "\n" ? "\r\n" : line);  // a bare line feed arrives as a line break
        return shown;
    };
    EXPECT_EQ(loaded.parameterBlock, printerData.block);
    EXPECT_EQ(loaded.systemLines, asSent(printerData.reports[0]));
    EXPECT_EQ(loaded.networkConfigLines, asSent(printerData.reports[1]));
    EXPECT_EQ(loaded.suppliesLines, asSent(printerData.reports[2]));
    EXPECT_EQ(loaded.errorLogLines, asSent(printerData.reports[3]));
}
