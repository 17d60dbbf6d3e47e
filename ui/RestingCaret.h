#pragma once
// The text cursor stops blinking once nobody has typed or clicked for a
// while, as desktop text fields do, so that a window left open costs next to
// no CPU; the next key or click sets it blinking again.
#include <chrono>

class QApplication;

namespace vantrel::ui {

inline constexpr std::chrono::seconds CaretRestsAfter{10};

void InstallRestingCaret(QApplication& application, std::chrono::milliseconds restsAfter = CaretRestsAfter);

}  // namespace vantrel::ui
