#pragma once
// The "Backup and Restore" page of the main property sheet.
#include "ui/PropertyPage.h"

struct ParameterStore;
class MaaSession;
class Prompter;

class CBACKUP : public PropertyPage {
    Q_OBJECT
public:
    CBACKUP(ParameterStore& store, MaaSession& session, Prompter& prompter, QWidget* parent = nullptr);

    // Redraws the four report pages from the store once they exist.
    void RefreshReportPages();

private:
    ParameterStore& store_;
    MaaSession& session_;
    Prompter& prompter_;
};
