#pragma once
// The "Direct Setting" page: shows the printer's USB serial number, IP address
// and gateway from the store, enables what the printer reported, and sends
// edited values back with "Send to Printer". The page never writes the store.
#include <string>
#include <vector>

#include "params/DirectSettingsSend.h"
#include "res/ControlIds.h"
#include "ui/PrinterAction.h"
#include "ui/PropertyPage.h"
#include "ui/Prompter.h"

class QLineEdit;

namespace vantrel::store {
struct ParameterStore;
}  // namespace vantrel::store

namespace vantrel::maa {
class MaaSession;
}  // namespace vantrel::maa

namespace vantrel::link {
class MessageSink;
}  // namespace vantrel::link

namespace vantrel::ui {
class IpAddressControl;
}  // namespace vantrel::ui

namespace vantrel::pages {

class DirectSettingPage : public ui::PropertyPage {
    Q_OBJECT
public:
    static constexpr int TemplateId = res::control_ids::setting_page::Template;
    static constexpr int SerialNumberLimit = static_cast<int>(params::SerialNumberLimit);

    // Which address controls the user touched since the last send.
    enum class PendingSetting { IpAddress = 1, Gateway = 2 };
    Q_DECLARE_FLAGS(PendingSettings, PendingSetting)

    // `messages` tells the user when a send did not wholly go through.
    DirectSettingPage(store::ParameterStore& store, maa::MaaSession& session, ui::Prompter& messages, QWidget* parent = nullptr);

    // Redraws the controls from the store; nothing before the controls exist.
    void RefreshFromStore();
    // Forgets every edit not sent and redraws the controls from the store
    // (which now holds another printer's values).
    void ForgetEdits();

    // What the user changed and has not sent (or whose send did not go
    // through): "the serial number", "the IP address", "the gateway", in that
    // order. Moving through an address without changing it counts as no change.
    std::vector<std::string> UnsentEdits() const;
    // The question before the program ends with unsent edits; empty when there are none.
    std::string UnsentEditsQuestion() const;
    // Starts Send to Printer with the serial number as the edit shows it now
    // (the focus may not have left it); once it has ended, `then` gets the
    // send's outcome (what may not have arrived). False, and nothing sent,
    // while another printer action runs.
    bool SendTypedEdits(ui::PrinterSendEnd then = {});

    PendingSettings Pending() const { return pending_; }
    const std::string& SerialNumberText() const { return serialNumberText_; }
    const std::string& IpAddressText() const { return ipAddressText_; }
    const std::string& GatewayText() const { return gatewayText_; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowSerialNumber();  // the page's serial number into the edit
    void TakeSerialNumber();  // the edit's text back into the page
    void LoadFromStore();
    void ApplyValidity();
    bool Send(ui::PrinterSendEnd then);  // Send to Printer, as SendTypedEdits
    void OnKillFocusSerialNumber();
    void OnFieldChangedIpAddress();
    void OnFieldChangedGateway();

    store::ParameterStore& store_;
    maa::MaaSession& session_;
    ui::Prompter& messages_;

    std::string gatewayText_;
    std::string ipAddressText_;
    ui::IpAddressControl* gatewayControl_ = nullptr;
    ui::IpAddressControl* ipAddressControl_ = nullptr;
    std::string serialNumberText_;
    // The serial number as last read from the store or sent: the edit holding
    // anything else is an unsent change.
    std::string serialNumberAgreed_;
    QLineEdit* serialNumberEdit_ = nullptr;
    PendingSettings pending_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DirectSettingPage::PendingSettings)

}  // namespace vantrel::pages
