// Dialog templates of the backup side: the Backup and Restore page (129), the
// four report pages (130-133) and the Add to File dialog (2028).
#include "res/ControlIds.h"
#include "res/DialogTemplate.h"

namespace vantrel::res {

namespace {
using namespace control_ids;

// A multi-line, read-only edit with scroll bars in both directions that still takes the tab focus.
constexpr uint32_t ReportEditStyles = StyleMultiLine | StyleReadOnly | StyleWantReturn | StyleAutoVScroll |
                                      StyleAutoHScroll | StyleVScroll | StyleHScroll | StyleBorder | StyleTabStop;

// The report pages differ only in id, the edit's id and the report's name.
DialogTemplate ReportPageTemplate(int id, int editId, const char* reportName)
{
    // A child page 240 by 140 dialog units holding one edit with a 7-unit margin on every side (7
    // + 226 + 7 = 240, 7 + 126 + 7 = 140), in a fixed-pitch font; the report name becomes the
    // edit's accessible name.
    return {id, "", 240, 140, "Fixedsys", 8, DialogChild,
            {{editId, ControlKind::Edit, "", 7, 7, 226, 126, ReportEditStyles, 0, reportName,
              "Read-only text of the report, one printer line per row"}}};
}
}  // namespace

// Built once, on the first call, as a function-local static and returned by reference, so it lives
// for the rest of the program.
const std::vector<DialogTemplate>& BackupDialogTemplates()
{
    // On the Backup and Restore page, Send to Printer uses id Ok (1) and starts disabled, at the
    // same rectangle as on the Direct Setting page. In Add to File, OK also starts disabled, and
    // the label's buddy is the file-name edit, so its O mnemonic moves the focus there.
    static const std::vector<DialogTemplate> templates = {
        {backup_page::Template, "Backup and Restore", 401, 214, "MS Sans Serif", 8, DialogChild | DialogCaption,
         {
             {backup_page::SaveToFile, ControlKind::PushButton, "&Save to File", 300, 27, 87, 20, StyleTabStop, 0, "",
              "Saves the reports and the parameter block as a backup file"},
             {backup_page::RestoreFromFile, ControlKind::PushButton, "Resotre from &File", 300, 57, 87, 20, StyleTabStop, 0,
              "Restore from File", "Loads a backup file into the reports"},
             {backup_page::SendToPrinter, ControlKind::PushButton, "Send to &Printer", 300, 165, 87, 20, StyleTabStop | StyleDisabled, 0,
              "", "Writes the restored parameter block into the printer"},
             {backup_page::Tabs, ControlKind::Tab, "", 13, 13, 275, 194, StyleMultiRowTabs | StyleTabStop},
         }},
        ReportPageTemplate(report_pages::SystemTemplate, report_pages::SystemEdit, "System Config report"),
        ReportPageTemplate(report_pages::NetworkConfigTemplate, report_pages::NetworkConfigEdit, "Network Config report"),
        ReportPageTemplate(report_pages::SuppliesTemplate, report_pages::SuppliesEdit, "Supplies Information report"),
        ReportPageTemplate(report_pages::ErrorLogTemplate, report_pages::ErrorLogEdit, "Error Log report"),
        {add_to_file::Template, "Add to File", 226, 88, "MS Sans Serif", 8,
         DialogPopup | DialogCaption | DialogSystemMenu | DialogModalFrame,
         {
             {add_to_file::Browse, ControlKind::PushButton, "&Browse", 179, 28, 30, 15, StyleTabStop, 0, "",
              "Chooses the folder of the backup file"},
             {add_to_file::Ok, ControlKind::DefPushButton, "OK", 39, 49, 57, 17, StyleTabStop | StyleDisabled, 0, "",
              "Saves the backup file; .bk is added to the name"},
             {add_to_file::Cancel, ControlKind::PushButton, "Cancel", 113, 49, 59, 18, StyleTabStop},
             {add_to_file::Label, ControlKind::StaticText, "&Output File Name:", 6, 7, 114, 11, StyleNone, add_to_file::FileName},
             {add_to_file::FileName, ControlKind::Edit, "", 7, 26, 162, 15, StyleAutoHScroll | StyleBorder | StyleTabStop},
         }},
    };
    // FindDialogTemplate searches the main templates before this list and takes the first match,
    // so an id repeated here would never be found.
    return templates;
}

}  // namespace vantrel::res
