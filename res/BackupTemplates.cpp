// Dialog templates of the backup side: the Backup and Restore page (129), the
// four report pages (130-133) and the Add to File dialog (2028).
#include "res/DialogTemplate.h"

namespace {
constexpr uint32_t ReportEditStyles = StyleMultiLine | StyleReadOnly | StyleWantReturn | StyleAutoVScroll |
                                      StyleAutoHScroll | StyleVScroll | StyleHScroll | StyleBorder | StyleTabStop;

// The report pages differ only in id and the edit's id.
DialogTemplate ReportPageTemplate(int id, int editId)
{
    return {id, "", 240, 140, "Fixedsys", 8, DialogChild,
            {{editId, ControlKind::Edit, "", 7, 7, 226, 126, ReportEditStyles}}};
}
}  // namespace

const std::vector<DialogTemplate>& BackupDialogTemplates()
{
    static const std::vector<DialogTemplate> templates = {
        {129, "Backup and Restore", 401, 214, "MS Sans Serif", 8, DialogChild | DialogCaption,
         {
             {1007, ControlKind::PushButton, "Save to File", 300, 27, 87, 20, StyleTabStop},
             {1008, ControlKind::PushButton, "Resotre from File", 300, 57, 87, 20, StyleTabStop},
             {1, ControlKind::PushButton, "Send to Printer", 300, 165, 87, 20, StyleTabStop | StyleDisabled},
             {1012, ControlKind::Tab, "", 13, 13, 275, 194, StyleMultiRowTabs | StyleTabStop},
         }},
        ReportPageTemplate(130, 1015),
        ReportPageTemplate(131, 1016),
        ReportPageTemplate(132, 1018),
        ReportPageTemplate(133, 1017),
        {2028, "Add to File", 226, 88, "MS Sans Serif", 8,
         DialogPopup | DialogCaption | DialogSystemMenu | DialogModalFrame,
         {
             {2152, ControlKind::PushButton, "Browse", 179, 28, 30, 15, StyleTabStop},
             {2151, ControlKind::DefPushButton, "OK", 39, 49, 57, 17, StyleTabStop | StyleDisabled},
             {2, ControlKind::PushButton, "Cancel", 113, 49, 59, 18, StyleTabStop},
             {2149, ControlKind::StaticText, "Output File Name:", 6, 7, 114, 11, StyleNone},
             {2150, ControlKind::Edit, "", 7, 26, 162, 15, StyleAutoHScroll | StyleBorder | StyleTabStop},
         }},
    };
    return templates;
}
