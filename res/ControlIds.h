#pragma once
// The ids of the dialog templates and of the controls the program addresses
// in them, written once: the templates (res/) and the pages that look the
// controls up both use these.

namespace vantrel::res {

namespace control_ids {

inline constexpr int Unaddressed = 65535;  // controls the program never looks up
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;

namespace about_box {
inline constexpr int Template = 100;
}

namespace main_window {
inline constexpr int Template = 102;
inline constexpr int Exit = Cancel;
inline constexpr int Refresh = 3;
inline constexpr int ModelLabel = 1005;
inline constexpr int ModelText = 1006;
}  // namespace main_window

namespace setting_page {
inline constexpr int Template = 122;
inline constexpr int Frame = 1006;
inline constexpr int SerialNumberLabel = 1172;
inline constexpr int SerialNumberEdit = 1001;
inline constexpr int SendToPrinter = Ok;
inline constexpr int NetworkGroup = Unaddressed;
inline constexpr int IpAddressLabel = 1007;
inline constexpr int IpAddress = 1013;
inline constexpr int GatewayLabel = 1011;
inline constexpr int Gateway = 1017;
}  // namespace setting_page

namespace backup_page {
inline constexpr int Template = 129;
inline constexpr int SaveToFile = 1007;
inline constexpr int RestoreFromFile = 1008;
inline constexpr int SendToPrinter = Ok;
inline constexpr int Tabs = 1012;
}  // namespace backup_page

// The four report pages: one read-only edit each.
namespace report_pages {
inline constexpr int SystemTemplate = 130;
inline constexpr int SystemEdit = 1015;
inline constexpr int NetworkConfigTemplate = 131;
inline constexpr int NetworkConfigEdit = 1016;
inline constexpr int SuppliesTemplate = 132;
inline constexpr int SuppliesEdit = 1018;
inline constexpr int ErrorLogTemplate = 133;
inline constexpr int ErrorLogEdit = 1017;
}  // namespace report_pages

namespace add_to_file {
inline constexpr int Template = 2028;
inline constexpr int Browse = 2152;
inline constexpr int Ok = 2151;
inline constexpr int Cancel = control_ids::Cancel;
inline constexpr int Label = 2149;
inline constexpr int FileName = 2150;
}  // namespace add_to_file

}  // namespace control_ids

}  // namespace vantrel::res
