// Templates of the About box (100), the main window (102) and the Direct
// Setting page (122). Rectangles are x, y, width, height in dialog units.
#include "res/DialogTemplate.h"

namespace {
constexpr int StaticId = 65535;  // controls the program never addresses
}

const std::vector<DialogTemplate>& MainDialogTemplates()
{
    static const std::vector<DialogTemplate> templates{
        {100,
         "About Vantrel_Tool",
         235,
         55,
         "MS Sans Serif",
         8,
         DialogPopup | DialogCaption | DialogSystemMenu | DialogModalFrame,
         {
             {StaticId, ControlKind::Icon, "128", 11, 17, 20, 20, StyleNone},
             {StaticId, ControlKind::StaticText, "Vantrel_Tool Version 1.0", 40, 10, 119, 8, StyleNoPrefix | StyleGroup},
             {StaticId, ControlKind::StaticText, "USB printer service utility", 40, 25, 119, 8, StyleGroup},
             {1, ControlKind::DefPushButton, "OK", 178, 7, 50, 14, StyleTabStop | StyleGroup},
         }},
        {102,
         "RozovarEder_Iviri",
         430,
         289,
         "MS Sans Serif",
         8,
         DialogPopup | DialogVisible | DialogCaption | DialogSystemMenu | DialogModalFrame | DialogAppWindow,
         {
             {2, ControlKind::PushButton, "Exit", 314, 255, 87, 20, StyleTabStop},
             {1005, ControlKind::StaticText, "Model:", 13, 261, 48, 9, StyleRightAlign | StyleGroup},
             {1006, ControlKind::StaticText, "Static", 68, 261, 135, 9, StyleGroup},
             {3, ControlKind::PushButton, "Refresh", 210, 255, 87, 20, StyleTabStop},
         }},
        {122,
         "Parameter Setting",
         401,
         213,
         "MS Sans Serif",
         8,
         DialogChild | DialogCaption,
         {
             {1006, ControlKind::GroupBox, "", 44, 7, 313, 140, StyleNone},
             {1172, ControlKind::StaticText, "USB Serial Number", 49, 44, 83, 13, StyleRightAlign},
             {1001, ControlKind::Edit, "", 137, 42, 61, 12, StyleBorder | StyleAutoHScroll | StyleTabStop},
             {1, ControlKind::PushButton, "Send to Printer", 300, 165, 87, 20, StyleTabStop},
             {StaticId, ControlKind::GroupBox, "Network Setting", 59, 66, 188, 72, StyleNone},
             {1007, ControlKind::StaticText, " IP Address", 67, 85, 50, 20, StyleRightAlign},
             {1013, ControlKind::IpAddress, "", 122, 83, 104, 12, StyleTabStop},
             {1011, ControlKind::StaticText, "Gateway", 67, 115, 50, 20, StyleRightAlign},
             {1017, ControlKind::IpAddress, "", 122, 114, 104, 12, StyleTabStop},
         }},
    };
    return templates;
}
