#include "app/CAboutDlg.h"

#include <QAbstractButton>

#include "app/TopLevelFlags.h"
#include "res/AppIcon.h"
#include "res/DialogBuilder.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    const DialogTemplate& dialog = FindDialogTemplate(TemplateId);
    setWindowFlags(TopLevelFlags(dialog));
    setWindowIcon(ApplicationIcon());
    BuildDialog(*this, dialog);
    if (auto* ok = ControlAs<QAbstractButton>(*this, 1))
        connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
}
