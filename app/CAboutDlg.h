#pragma once
// The About box (template 100): icon, name and version, OK.
#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int TemplateId = 100;
    explicit CAboutDlg(QWidget* parent = nullptr);
};
