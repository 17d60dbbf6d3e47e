#pragma once
// Dialog templates as data: ids, captions, sizes in dialog units, fonts and
// controls. The builder (res/DialogBuilder.h) turns one into Qt widgets.
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::res {

enum class ControlKind {
    PushButton,
    DefPushButton,
    GroupBox,
    StaticText,
    Edit,
    IpAddress,
    Tab,
    Icon,
};

// Control styles that matter on this platform (bit flags).
enum ControlStyle : uint32_t {
    StyleNone = 0,
    StyleRightAlign = 1u << 0,
    StyleTabStop = 1u << 1,
    StyleBorder = 1u << 2,
    StyleAutoHScroll = 1u << 3,
    StyleAutoVScroll = 1u << 4,
    StyleMultiLine = 1u << 5,
    StyleReadOnly = 1u << 6,
    StyleWantReturn = 1u << 7,
    StyleVScroll = 1u << 8,
    StyleHScroll = 1u << 9,
    StyleDisabled = 1u << 10,
    StyleGroup = 1u << 11,
    StyleNoPrefix = 1u << 12,
    StyleMultiRowTabs = 1u << 13,
    StyleHidden = 1u << 14,
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    std::string text;
    int x, y, width, height;  // dialog units
    uint32_t styles;
    // A static text's "&" marks its mnemonic, which moves the focus to the
    // buddy control; the buddy is also the control the text labels for
    // assistive technology. 0: no buddy (the "&" is then not shown either).
    int buddy = 0;
    // For assistive technology, where the shown text does not say what the
    // control is (or misspells it); empty: the text or the label says it.
    std::string accessibleName{};
    std::string accessibleDescription{};
};

// Dialog window styles.
enum DialogStyle : uint32_t {
    DialogPopup = 1u << 0,
    DialogChild = 1u << 1,
    DialogCaption = 1u << 2,
    DialogSystemMenu = 1u << 3,
    DialogModalFrame = 1u << 4,
    DialogVisible = 1u << 5,
    DialogAppWindow = 1u << 6,
};

struct DialogTemplate {
    int id;
    std::string caption;
    int width, height;  // dialog units
    std::string fontName;
    int fontPointSize;
    uint32_t styles;
    std::vector<ControlTemplate> controls;
};

// Templates of the main window, About box and Direct Setting page (100, 102, 122).
const std::vector<DialogTemplate>& MainDialogTemplates();
// Templates of the backup side (129, 130-133, 2028).
const std::vector<DialogTemplate>& BackupDialogTemplates();
// Any template by id; aborts on an unknown id (a programming error).
const DialogTemplate& FindDialogTemplate(int id);

// String table.
inline constexpr int IdsAboutBox = 101;
std::string LoadStringResource(int id);

}  // namespace vantrel::res
