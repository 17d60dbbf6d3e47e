/*
 * Maps a dialog template's style bits to Qt window flags; CustomizeWindowHint turns off Qt's
 * default decorations, so only the hints added here appear, e.g. a caption without a system menu
 * gives a title bar with no close button.
 */
#include "app/TopLevelFlags.h"

namespace vantrel::app {

using res::DialogAppWindow;
using res::DialogCaption;
using res::DialogSystemMenu;
using res::DialogTemplate;

Qt::WindowFlags TopLevelFlags(const DialogTemplate& dialog)
{
    Qt::WindowFlags flags = (dialog.styles & DialogAppWindow) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if (dialog.styles & DialogCaption)
        flags |= Qt::WindowTitleHint;
    if (dialog.styles & DialogSystemMenu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return flags;
}

}  // namespace vantrel::app
