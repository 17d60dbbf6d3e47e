/*
 * Builds the About box from its dialog template: the template's window flags, the application icon
 * and its controls. OK is wired to accept, so exec() returns once it is pressed.
 */
#include "app/AboutDialog.h"

#include <QAbstractButton>

#include "app/TopLevelFlags.h"
#include "ui/AppIcon.h"
#include "ui/DialogBuilder.h"

namespace vantrel::app {

using res::DialogTemplate;
using res::FindDialogTemplate;
using ui::ApplicationIcon;
using ui::BuildDialog;
using ui::RequiredControl;

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    const DialogTemplate& dialog = FindDialogTemplate(TemplateId);
    setWindowFlags(TopLevelFlags(dialog));
    setWindowIcon(ApplicationIcon());
    BuildDialog(*this, dialog);
    connect(&RequiredControl<QAbstractButton>(*this, res::control_ids::Ok), &QAbstractButton::clicked, this,
            &QDialog::accept);
}

}  // namespace vantrel::app
