/*
 * Builds a page's controls from its dialog template on first show or activation: both paths go
 * through EnsureCreated, which runs OnInitDialog once and connects the Ok control, when the
 * template has one, to OnOK.
 */
#include "ui/PropertyPage.h"

#include <QAbstractButton>

#include "res/ControlIds.h"
#include "ui/DialogBuilder.h"

namespace vantrel::ui {

using res::FindDialogTemplate;

PropertyPage::PropertyPage(int templateId, QWidget* parent) : QWidget(parent), templateId_(templateId) {}

void PropertyPage::EnsureCreated()
{
    if (initialised_)
        return;
    // Set before OnInitDialog, so a show event raised while the template is being built does not
    // build it again.
    initialised_ = true;
    OnInitDialog();
}

bool PropertyPage::OnSetActive()
{
    EnsureCreated();
    return true;
}

bool PropertyPage::OnInitDialog()
{
    BuildDialog(*this, FindDialogTemplate(templateId_));
    if (auto* ok = ControlAs<QAbstractButton>(*this, res::control_ids::Ok))
        connect(ok, &QAbstractButton::clicked, this, [this] { OnOK(); });
    return true;
}

void PropertyPage::showEvent(QShowEvent* event)
{
    EnsureCreated();
    QWidget::showEvent(event);
}

}  // namespace vantrel::ui
