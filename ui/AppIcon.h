#pragma once
#include <QIcon>

namespace vantrel::ui {

// The application icon (resource 128): a 16 and a 32 pixel image.
QIcon ApplicationIcon();

}  // namespace vantrel::ui
