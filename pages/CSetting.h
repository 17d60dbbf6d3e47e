#pragma once
// The "Direct Setting" page: shows the printer's USB serial number, IP address
// and gateway from the store, enables what the printer reported, and sends
// edited values back with "Send to Printer". The page never writes the store.
#include <string>

#include "params/DirectSettingsSend.h"
#include "res/ControlIds.h"
#include "ui/PropertyPage.h"

struct ParameterStore;
class MaaSession;
class MessageSink;
class IpAddressControl;
class QLineEdit;

class CSetting : public PropertyPage {
    Q_OBJECT
public:
    static constexpr int TemplateId = control_ids::setting_page::Template;
    static constexpr int SerialNumberLimit = static_cast<int>(::SerialNumberLimit);

    // Which address controls the user touched since the last send.
    struct PendingMarks {
        int IpAddressPending = 0;
        int GatewayPending = 0;
    };

    // `messages` tells the user when a send did not wholly go through.
    CSetting(ParameterStore& store, MaaSession& session, MessageSink& messages, QWidget* parent = nullptr);

    // Redraws the controls from the store; nothing before the controls exist.
    void RefreshFromStore();

    const PendingMarks& Pending() const { return pending_; }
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
    void OnKillFocusSerialNumber();
    void OnFieldChangedIpAddress();
    void OnFieldChangedGateway();

    ParameterStore& store_;
    MaaSession& session_;
    MessageSink& messages_;

    std::string gatewayText_;
    std::string ipAddressText_;
    IpAddressControl* gatewayControl_ = nullptr;
    IpAddressControl* ipAddressControl_ = nullptr;
    std::string serialNumberText_;
    QLineEdit* serialNumberEdit_ = nullptr;
    PendingMarks pending_;
};
