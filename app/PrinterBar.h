#pragma once
// The main window's printer line: which printer the pages' values come from,
// the others present to choose from, and what just happened (the printer was
// unplugged, is back, another one arrived, with an offer to switch to it).
// A printer watcher of its own, on its own view of the bus, tells it; it
// tells the printer connection when the followed printer is gone (every
// request then fails at once, saying so) and where it is back.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "link/FollowedPrinter.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace vantrel::app {

class ToolApplication;

inline constexpr const char* PrinterChoiceName = "Printer whose values the pages show";

class PrinterBar : public QWidget {
    Q_OBJECT
public:
    PrinterBar(ToolApplication& app, QWidget* parent);
    // Stops the watch: no event reaches the bar afterwards.
    ~PrinterBar() override;

    // Follows `current` (present now, the values' source) from now on.
    void Follow(link::KnownPrinter current);
    // Follows the present printer at `path` instead; false when none is there.
    bool SwitchTo(const std::string& path);
    // Whether the window shows the line: more than one printer was seen, or
    // something happened to say.
    bool Wanted() const { return wanted_; }
    const link::FollowedPrinter* Followed() const { return followed_ ? &*followed_ : nullptr; }

    QComboBox* Chooser() const { return chooser_; }
    QLabel* Notice() const { return notice_; }
    QPushButton* SwitchButton() const { return switch_; }

signals:
    // The user chose another printer (in the list, or the offer).
    void SwitchRequested(const QString& path);
    // What the line shows changed: the window places it again.
    void Changed();

private:
    void OnEvent(const link::PrinterEvent& event);
    void Show(const std::string& notice);
    // Tells the connection where the followed printer is (once no action runs).
    void PointConnection();

    ToolApplication& app_;
    QComboBox* chooser_ = nullptr;
    QLabel* notice_ = nullptr;
    QPushButton* switch_ = nullptr;
    std::optional<link::FollowedPrinter> followed_;
    bool wanted_ = false;
    std::unique_ptr<link::UsbBus> view_;
    std::unique_ptr<link::PrinterWatcher> watcher_;
};

}  // namespace vantrel::app
