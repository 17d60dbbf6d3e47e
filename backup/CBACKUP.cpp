/*
 * Builds the Backup and Restore page, keeping references to its store, session and prompter.
 */
#include "backup/CBACKUP.h"

CBACKUP::CBACKUP(ParameterStore& store, MaaSession& session, Prompter& prompter, QWidget* parent)
    : PropertyPage(129, parent), store_(store), session_(session), prompter_(prompter)
{
}

void CBACKUP::RefreshReportPages() {}
