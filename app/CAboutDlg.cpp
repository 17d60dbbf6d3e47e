/*
 * Builds the About box from template 100. It takes its flags and controls from the template and
 * the application icon, and OK closes it through accept.
 */
#include "app/CAboutDlg.h"

#include <QAbstractButton>

#include "app/TopLevelFlags.h"
#include "ui/AppIcon.h"
#include "ui/DialogBuilder.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    const DialogTemplate& dialog = FindDialogTemplate(TemplateId);
    setWindowFlags(TopLevelFlags(dialog));
    setWindowIcon(ApplicationIcon());
    BuildDialog(*this, dialog);
    connect(&RequiredControl<QAbstractButton>(*this, control_ids::Ok), &QAbstractButton::clicked, this,
            &QDialog::accept);
}
