/*
 * Wires one Backup and Restore page to an emulated printer through a pipe transport and a session,
 * and saves backup records with the program's own writer so tests have files to restore. The rig's
 * helpers read the store's four reports and the page's four tab texts in one order: system,
 * network config, supplies, error log. That is also the order of the Reports array and of the
 * backup record's lists.
 */
#pragma once
// The Backup and Restore page on an in-process emulated printer, with its own
// session as in the program, plus backup files to restore.
#include <QAbstractButton>
#include <array>

#include "backup/BackupFile.h"
#include "pages/BackupPage.h"
#include "emulator/EmulatedUsbBus.h"
#include "link/PipeTransport.h"
#include "maa/MaaSession.h"
#include "store/ParameterStore.h"
#include "ui/DialogBuilder.h"
#include "support/FakePrompter.h"

#include <gtest/gtest.h>

inline namespace backup_page_harness {
using Reports = std::array<vantrel::store::LineList, 4>;

// The page on an in-process emulated printer, with its own session as in the program.
struct BackupPageRig {
    // The printer is built from the config and then attached to the bus. The link, session and
    // page below are built in declaration order, each from members declared above it, so
    // reordering these fields would hand them objects that are not yet constructed.
    explicit BackupPageRig(vantrel::emulator::EmulatorConfig config = {}) : printer(std::move(config)) { bus.Attach(printer); }

    void Show()
    {
        page.resize(page.minimumSize());
        page.show();
    }
    QAbstractButton* Button(int id) { return vantrel::ui::ControlAs<QAbstractButton>(page, id); }
    bool SendEnabled() { return Button(vantrel::pages::BackupPage::SendToPrinterId)->isEnabled(); }
    Reports StoreReports() const
    {
        return {store.systemData, store.networkConfigData, store.suppliesData, store.errorLogData};
    }
    std::array<std::string, 4> PageTexts() const
    {
        return {page.ReportPage(0).Text(), page.ReportPage(1).Text(), page.ReportPage(2).Text(),
                page.ReportPage(3).Text()};
    }
    // Restores `path` through the open-file dialog.
    void Restore(const std::string& path)
    {
        // The answer is queued before the click because the page asks the prompter for the file
        // name inside the click handler.
        prompter.openFileAnswers.push_back(path);
        Button(vantrel::pages::BackupPage::RestoreFromFileId)->click();
    }

    vantrel::emulator::EmulatedUsbBus bus;
    vantrel::emulator::PrinterEmulator printer;
    vantrel::store::ParameterStore store;
    vantrel::link::PipeTransport link{bus};
    vantrel::maa::MaaSession session{link};
    FakePrompter prompter;
    vantrel::pages::BackupPage page{store, session, prompter};
};

inline void WriteBackup(const std::string& path, const vantrel::link::Bytes& block, const Reports& reports)
{
    vantrel::backup::BackupRecord record;
    record.parameterBlock = block;
    record.systemLines = reports[0];
    record.networkConfigLines = reports[1];
    record.suppliesLines = reports[2];
    record.errorLogLines = reports[3];
    // ASSERT_EQ in this void helper only returns from the helper, so the caller keeps running
    // after a failed save; gtest still marks the test as failed.
    ASSERT_EQ(vantrel::backup::SaveBackupFileSafely(path, record).status, vantrel::backup::BackupStatus::Ok);
}

inline vantrel::link::Bytes AsBytes(const std::string& text) { return vantrel::link::Bytes(text.begin(), text.end()); }

// The lone "\r\n" element is not given a second line break when shown, so this system report
// displays as "Model: LX\r\n\r\nPages: 10\r\n".
inline const Reports SampleReports = {vantrel::store::LineList{"Model: LX", "\r\n", "Pages: 10"}, vantrel::store::LineList{"IP: 10.0.0.2"},
                               vantrel::store::LineList{"Toner 5%"}, vantrel::store::LineList{"E-17 paper jam"}};
}  // namespace backup_page_harness
