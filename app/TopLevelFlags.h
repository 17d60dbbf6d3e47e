#pragma once
#include <Qt>

#include "res/DialogTemplate.h"

namespace vantrel::app {

// Window flags of a top-level dialog built from `dialog`: a title bar with a
// close box, a window-menu button where the template has a system menu, no
// minimise or maximise box, and a normal application window where the
// template asks for one.
Qt::WindowFlags TopLevelFlags(const res::DialogTemplate& dialog);

}  // namespace vantrel::app
