#pragma once
// A page of the main property sheet. Its controls are created from its dialog
// template when the page is first shown (or first activated), not before:
// until then IsInitialised() is false and the page's RefreshFromStore must do
// nothing.
#include <QWidget>

namespace vantrel::ui {

class PropertyPage : public QWidget {
    Q_OBJECT
public:
    explicit PropertyPage(int templateId, QWidget* parent = nullptr);

    int TemplateId() const { return templateId_; }
    bool IsInitialised() const { return initialised_; }

    // Creates the controls and runs OnInitDialog once.
    void EnsureCreated();
    // The sheet calls this each time the page becomes the selected page.
    virtual bool OnSetActive();

protected:
    // Base: builds the template's controls into this widget and wires button 1
    // to OnOK. Overrides call the base first.
    virtual bool OnInitDialog();
    // Command 1 of the page ("Send to Printer"); the base does nothing.
    virtual void OnOK() {}
    void showEvent(QShowEvent* event) override;

private:
    int templateId_;
    bool initialised_ = false;
};

}  // namespace vantrel::ui
