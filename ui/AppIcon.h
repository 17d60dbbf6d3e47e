#pragma once
#include <QIcon>

// The application icon (resource 128): a 16 and a 32 pixel image.
QIcon ApplicationIcon();
