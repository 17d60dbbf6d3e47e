#include "pages/DirectSettingPage.h"

#include <algorithm>
#include <cctype>
#include <arpa/inet.h>

#include <QEvent>
#include <QFocusEvent>
#include <QHideEvent>
#include <QLineEdit>

#include "maa/MaaSession.h"
#include "params/DirectSettingsSend.h"
#include "store/ParameterStore.h"
#include "ui/DialogBuilder.h"
#include "ui/IpAddressControl.h"
#include "ui/PrinterAction.h"
#include "ui/Prompter.h"

namespace vantrel::pages {

using link::ActionContext;
using maa::MaaSession;
using params::DirectSettings;
using params::DottedAddress;
using params::GatewaySetting;
using params::IpAddressSetting;
using params::SendDirectSettings;
using params::SendOutcome;
using params::SerialNumberLimit;
using params::SerialNumberSetting;
using store::ParameterStore;
using ui::ControlById;
using ui::IpAddressControl;
using ui::PropertyPage;
using ui::RequiredControl;
using ui::StartPrinterSendWaitingIfBusy;

namespace {
using namespace res::control_ids::setting_page;
constexpr int SerialNumberEditId = SerialNumberEdit;
constexpr int SerialNumberLabelId = SerialNumberLabel;
constexpr int IpAddressLabelId = IpAddressLabel;
constexpr int IpAddressControlId = IpAddress;
constexpr int GatewayLabelId = GatewayLabel;
constexpr int GatewayControlId = Gateway;
constexpr int NetworkGroupId = NetworkGroup;
constexpr int SendButtonId = SendToPrinter;

// Store texts are bytes of a single-byte code page; Latin-1 keeps every byte.
QString ToDisplay(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromDisplay(const QString& text)
{
    return text.toLatin1().toStdString();
}

// The address as the platform's dotted-address conversion reads it, in host order.
uint32_t AddressFromText(const std::string& text)
{
    return ntohl(inet_addr(text.c_str()));
}

std::string DottedText(uint32_t address)
{
    return DottedAddress(static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                         static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address));
}

std::string DottedText(const IpAddressControl& control)
{
    uint8_t f0 = 0, f1 = 0, f2 = 0, f3 = 0;
    control.GetFields(f0, f1, f2, f3);
    return DottedAddress(f0, f1, f2, f3);
}

void Enable(QWidget& page, int id, bool enabled)
{
    if (QWidget* control = ControlById(page, id))
        control->setEnabled(enabled);
}
}  // namespace

DirectSettingPage::DirectSettingPage(ParameterStore& store, MaaSession& session, ui::Prompter& messages, QWidget* parent)
    : PropertyPage(TemplateId, parent), store_(store), session_(session), messages_(messages)
{
}

bool DirectSettingPage::OnInitDialog()
{
    PropertyPage::OnInitDialog();
    gatewayControl_ = &RequiredControl<IpAddressControl>(*this, GatewayControlId);
    ipAddressControl_ = &RequiredControl<IpAddressControl>(*this, IpAddressControlId);
    serialNumberEdit_ = &RequiredControl<QLineEdit>(*this, SerialNumberEditId);
    ShowSerialNumber();

    serialNumberEdit_->setMaxLength(SerialNumberLimit);
    // A longer serial number from the printer is shown whole; typing may not
    // lengthen it, and the limit comes back as soon as it is short enough.
    connect(serialNumberEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (serialNumberEdit_->maxLength() > SerialNumberLimit)
            serialNumberEdit_->setMaxLength(std::max<int>(SerialNumberLimit, static_cast<int>(text.size())));
    });
    serialNumberEdit_->installEventFilter(this);
    connect(ipAddressControl_, &IpAddressControl::fieldChanged, this, [this] { OnFieldChangedIpAddress(); });
    connect(gatewayControl_, &IpAddressControl::fieldChanged, this, [this] { OnFieldChangedGateway(); });

    // Tab follows the page from top to bottom: the serial number, the two
    // addresses, then Send to Printer (the template lists the button earlier).
    QWidget::setTabOrder(gatewayControl_->Field(IpAddressControl::FieldCount - 1),
                         &RequiredControl<QWidget>(*this, SendButtonId));

    LoadFromStore();
    ShowSerialNumber();
    ApplyValidity();
    // The page opens on the serial number, or on Send to Printer without one:
    // never inside an address, whose leaving would mark it for sending.
    if (serialNumberEdit_->isEnabled())
        serialNumberEdit_->setFocus(Qt::OtherFocusReason);
    else
        RequiredControl<QWidget>(*this, SendButtonId).setFocus(Qt::OtherFocusReason);
    return true;
}

void DirectSettingPage::RefreshFromStore()
{
    if (!IsInitialised())
        return;
    LoadFromStore();
    ShowSerialNumber();
    ApplyValidity();
}

void DirectSettingPage::ForgetEdits()
{
    pending_ = {};
    RefreshFromStore();
}

void DirectSettingPage::TakeSerialNumber()
{
    serialNumberText_ = FromDisplay(serialNumberEdit_->text());
}

void DirectSettingPage::ShowSerialNumber()
{
    const QString text = ToDisplay(serialNumberText_);
    if (text.size() > serialNumberEdit_->maxLength())
        serialNumberEdit_->setMaxLength(static_cast<int>(text.size()));
    serialNumberEdit_->setText(text);
}

void DirectSettingPage::LoadFromStore()
{
    ipAddressControl_->SetAddress(AddressFromText(store_.ipAddress));
    gatewayControl_->SetAddress(AddressFromText(store_.gateway));
    serialNumberText_ = store_.serialNumber;
    serialNumberAgreed_ = store_.serialNumber;
}

void DirectSettingPage::ApplyValidity()
{
    const bool serial = store_.serialNumberValid;
    const bool gateway = store_.gatewayValid;
    const bool ipAddress = store_.ipAddressValid;
    Enable(*this, SerialNumberLabelId, serial);
    Enable(*this, SerialNumberEditId, serial);
    Enable(*this, GatewayLabelId, gateway);
    Enable(*this, GatewayControlId, gateway);
    Enable(*this, IpAddressLabelId, ipAddress);
    Enable(*this, IpAddressControlId, ipAddress);
    Enable(*this, NetworkGroupId, gateway || ipAddress);
    Enable(*this, SendButtonId, serial || gateway || ipAddress);
}

void DirectSettingPage::OnKillFocusSerialNumber()
{
    TakeSerialNumber();
}

void DirectSettingPage::OnFieldChangedIpAddress()
{
    ipAddressText_ = DottedText(*ipAddressControl_);
    pending_.setFlag(PendingSetting::IpAddress);
}

void DirectSettingPage::OnFieldChangedGateway()
{
    gatewayText_ = DottedText(*gatewayControl_);
    pending_.setFlag(PendingSetting::Gateway);
}

void DirectSettingPage::OnOK()
{
    // A button's mnemonic (Alt+P) presses it without taking the focus from
    // the edit: take the edit's text as a click, which takes the focus, does.
    SendTypedEdits();
}

std::vector<std::string> DirectSettingPage::UnsentEdits() const
{
    std::vector<std::string> unsent;
    if (!IsInitialised())
        return unsent;
    const auto changed = [](bool pending, const std::string& text, const std::string& stored) {
        return pending && text != DottedText(AddressFromText(stored));
    };
    if (store_.serialNumberValid && FromDisplay(serialNumberEdit_->text()) != serialNumberAgreed_)
        unsent.push_back("the serial number");
    if (changed(pending_.testFlag(PendingSetting::IpAddress), ipAddressText_, store_.ipAddress))
        unsent.push_back("the IP address");
    if (changed(pending_.testFlag(PendingSetting::Gateway), gatewayText_, store_.gateway))
        unsent.push_back("the gateway");
    return unsent;
}

std::string DirectSettingPage::UnsentEditsQuestion() const
{
    const std::vector<std::string> unsent = UnsentEdits();
    if (unsent.empty())
        return {};
    std::string list;
    for (std::size_t i = 0; i < unsent.size(); ++i) {
        if (i > 0)
            list += i + 1 == unsent.size() ? " and " : ", ";
        list += unsent[i];
    }
    list[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(list[0])));
    return list + (unsent.size() == 1 ? " was" : " were") + " changed on the Direct Setting page but not sent to the printer.";
}

bool DirectSettingPage::SendTypedEdits(ui::PrinterSendEnd then)
{
    // The edit's text as it stands, also when the focus never left it (Enter).
    if (serialNumberEdit_)
        TakeSerialNumber();
    return Send(std::move(then));
}

bool DirectSettingPage::Send(ui::PrinterSendEnd then)
{
    DirectSettings settings;
    // Without a serial number from the printer the page holds its "TRUE" or
    // "FALSE" reply, which must not become the printer's serial number.
    if (store_.serialNumberValid)
        settings.serialNumber = serialNumberText_;
    if (pending_.testFlag(PendingSetting::IpAddress))
        settings.ipAddress = ipAddressText_;
    if (pending_.testFlag(PendingSetting::Gateway))
        settings.gateway = gatewayText_;
    return StartPrinterSendWaitingIfBusy(
        window(), messages_,
        [this, settings](const ActionContext& context) { return SendDirectSettings(session_, settings, context); },
        "Sending the settings to the printer", [this, settings, then = std::move(then)](const SendOutcome& outcome) {
            // A setting that did not go through stays marked, so the next send sends it again.
            pending_.setFlag(PendingSetting::IpAddress, settings.ipAddress && outcome.Missed(IpAddressSetting));
            pending_.setFlag(PendingSetting::Gateway, settings.gateway && outcome.Missed(GatewaySetting));
            if (settings.serialNumber && !outcome.Missed(SerialNumberSetting))
                serialNumberAgreed_ = *settings.serialNumber;
            if (then)
                then(outcome);
        });
}

bool DirectSettingPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == serialNumberEdit_ && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        OnKillFocusSerialNumber();
    return PropertyPage::eventFilter(watched, event);
}

void DirectSettingPage::hideEvent(QHideEvent* event)
{
    // Leaving the page takes the edit's text, as losing the focus does.
    if (IsInitialised() && !event->spontaneous())
        TakeSerialNumber();
    PropertyPage::hideEvent(event);
}

}  // namespace vantrel::pages
