#pragma once
// The About box (template 100): icon, name and version, OK.
#include <QDialog>

#include "res/ControlIds.h"

namespace vantrel::app {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int TemplateId = res::control_ids::about_box::Template;
    explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace vantrel::app
