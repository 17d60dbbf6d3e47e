# Backup side of the Qt program, added to vantrel_gui: the Backup and Restore
# page, the Add to File dialog, the report tab control and pages, and their
# dialog templates.
target_sources(vantrel_gui PRIVATE
  backup/CBACKUP.cpp
  backup/CAddToFileDlg.cpp
  ui/ReportTabCtrl.cpp
  ui/ReportPages.cpp
  res/BackupTemplates.cpp
)
