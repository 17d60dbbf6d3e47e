#include "ui/AppIcon.h"

// Outside any namespace: Q_INIT_RESOURCE declares the registering function
// where it stands, and that function is global.
static void InitIconResources()
{
    // The resources live in a static library: register them before first use.
    Q_INIT_RESOURCE(Vantrel_Tool);
}

namespace vantrel::ui {

QIcon ApplicationIcon()
{
    static const bool registered = (InitIconResources(), true);
    (void)registered;
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/vantrel-tool-16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/vantrel-tool-32.png"), QSize(32, 32));
    return icon;
}

}  // namespace vantrel::ui
