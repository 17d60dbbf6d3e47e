// Templates of the About box (100), the main window (102) and the Direct
// Setting page (122). Rectangles are x, y, width, height in dialog units.
#include "res/ControlIds.h"
#include "res/DialogTemplate.h"

namespace vantrel::res {

namespace {
using namespace control_ids;
// Every control the code never looks up shares the one id Unaddressed (65535), so the repeats of
// it here are intended.
constexpr int StaticId = Unaddressed;
}  // namespace

// Built once on first use and kept for the program's lifetime; FindDialogTemplate searches this
// list before the backup list.
const std::vector<DialogTemplate>& MainDialogTemplates()
{
    // The About box (100), the main window (102) and the Direct Setting page (122). Each label's
    // buddy ties its mnemonic (S, I, G) to the serial number edit or to one of the two address
    // controls. Send to Printer takes id Ok (1) and Exit takes id Cancel (2), the ids the page and
    // the window address them by. Send to Printer sits at 300,165, 87 by 20, the same rectangle as
    // on the Backup and Restore page.
    static const std::vector<DialogTemplate> templates{
        {about_box::Template,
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
             {Ok, ControlKind::DefPushButton, "OK", 178, 7, 50, 14, StyleTabStop | StyleGroup},
         }},
        {main_window::Template,
         "RozovarEder_Iviri",
         430,
         289,
         "MS Sans Serif",
         8,
         DialogPopup | DialogVisible | DialogCaption | DialogSystemMenu | DialogModalFrame | DialogAppWindow,
         {
             {main_window::Exit, ControlKind::PushButton, "E&xit", 314, 255, 87, 20, StyleTabStop, 0, "",
              "Ends the program"},
             {main_window::ModelLabel, ControlKind::StaticText, "Model:", 13, 261, 48, 9, StyleRightAlign | StyleGroup},
             {main_window::ModelText, ControlKind::StaticText, "Static", 68, 261, 135, 9, StyleGroup, 0, "",
              "Printer model"},
             {main_window::Refresh, ControlKind::PushButton, "&Refresh", 210, 255, 87, 20, StyleTabStop, 0, "",
              "Reads the printer again"},
         }},
        {setting_page::Template,
         "Parameter Setting",
         401,
         213,
         "MS Sans Serif",
         8,
         DialogChild | DialogCaption,
         {
             {setting_page::Frame, ControlKind::GroupBox, "", 44, 7, 313, 140, StyleNone},
             {setting_page::SerialNumberLabel, ControlKind::StaticText, "USB &Serial Number", 49, 44, 83, 13, StyleRightAlign,
              setting_page::SerialNumberEdit},
             {setting_page::SerialNumberEdit, ControlKind::Edit, "", 137, 42, 61, 12, StyleBorder | StyleAutoHScroll | StyleTabStop,
              0, "", "At most 16 characters"},
             {setting_page::SendToPrinter, ControlKind::PushButton, "Send to &Printer", 300, 165, 87, 20, StyleTabStop, 0, "",
              "Writes the serial number and the changed addresses into the printer"},
             {setting_page::NetworkGroup, ControlKind::GroupBox, "Network Setting", 59, 66, 188, 72, StyleNone},
             {setting_page::IpAddressLabel, ControlKind::StaticText, " &IP Address", 67, 85, 50, 20, StyleRightAlign,
              setting_page::IpAddress},
             {setting_page::IpAddress, ControlKind::IpAddress, "", 122, 83, 104, 12, StyleTabStop, 0, "IP address"},
             {setting_page::GatewayLabel, ControlKind::StaticText, "&Gateway", 67, 115, 50, 20, StyleRightAlign,
              setting_page::Gateway},
             {setting_page::Gateway, ControlKind::IpAddress, "", 122, 114, 104, 12, StyleTabStop, 0, "Gateway"},
         }},
    };
    // The vector and its templates stay alive, so the references FindDialogTemplate returns remain
    // valid.
    return templates;
}

}  // namespace vantrel::res
