#include "app/TopLevelFlags.h"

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
