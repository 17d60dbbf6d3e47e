/*
 * Builds an IP-address input from four frameless QLineEdits and three dot labels laid side by side
 * inside one painted line-edit frame. The control filters every field's events: keys move the
 * caret between fields, and a user edit or a field losing the focus emits fieldChanged with that
 * field's value. Values are read back field by field, with a blank field counting as -1 inside the
 * class and as 0 in the packed 32-bit address. Layout reruns on every resize and font change, so
 * the fields always fill the frame.
 */
#include "ui/IpAddressControl.h"

#include <algorithm>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>

namespace vantrel::ui {

IpAddressControl::IpAddressControl(QWidget* parent) : QWidget(parent)
{
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(false);
    // All fields share one validator that admits up to three digits, so 256 to 999 can still be
    // typed; OnFieldEdited clamps them.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < FieldCount; ++i) {
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(digits);
        field->setMaxLength(3);
        field->setAttribute(Qt::WA_MacShowFocusRect, false);
        // Tab enters the control at its first field and leaves it from any
        // field; the other fields are reached by typing, dots and arrows.
        field->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        // Each field's key and focus events pass through eventFilter below before the field sees
        // them.
        field->installEventFilter(this);
        // textEdited fires only for user edits and not for setText, which is why SetAddress does
        // not signal.
        connect(field, &QLineEdit::textEdited, this, [this, i] { OnFieldEdited(i); });
        fields_[static_cast<std::size_t>(i)] = field;
        if (i < FieldCount - 1) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            // Clicks on a dot go through to what lies beneath it.
            dot->setAttribute(Qt::WA_TransparentForMouseEvents);
            dots_[static_cast<std::size_t>(i)] = dot;
        }
    }
    // The control takes the focus only to hand it to its first field (a label's
    // mnemonic gives it the focus); Tab passes over it to the field itself.
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(fields_[0]);
}

QSize IpAddressControl::sizeHint() const
{
    // Each field gets room for "000" plus 4 pixels and each dot its advance plus 2, the same dot
    // width Layout uses, plus the frame on both sides; the height is one text line, the frame and
    // 2 pixels.
    int digits = fontMetrics().horizontalAdvance(QStringLiteral("000"));
    int dot = fontMetrics().horizontalAdvance(QLatin1Char('.')) + 2;
    int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    return {FieldCount * (digits + 4) + (FieldCount - 1) * dot + 2 * frame, fontMetrics().height() + 2 * frame + 2};
}

void IpAddressControl::SetAddress(uint32_t address)
{
    for (int i = 0; i < FieldCount; ++i) {
        // Field 0 takes the top byte: for 0xC0A80001 the shifts 24, 16, 8 and 0 give 192, 168, 0
        // and 1.
        unsigned value = (address >> (8 * (FieldCount - 1 - i))) & 0xFFu;
        fields_[static_cast<std::size_t>(i)]->setText(QString::number(value));
    }
}

int IpAddressControl::FieldValue(int index) const
{
    const QString text = fields_[static_cast<std::size_t>(index)]->text();
    if (text.isEmpty())
        return -1;
    // The validator leaves at most three digits, so toInt succeeds; the min caps any value above
    // 255 that has not been clamped yet.
    return std::min(text.toInt(), 255);
}

int IpAddressControl::GetFields(uint8_t& field0, uint8_t& field1, uint8_t& field2, uint8_t& field3) const
{
    uint8_t* out[FieldCount] = {&field0, &field1, &field2, &field3};
    int filled = 0;
    for (int i = 0; i < FieldCount; ++i) {
        int value = FieldValue(i);
        if (value >= 0)
            ++filled;
        *out[i] = static_cast<uint8_t>(value < 0 ? 0 : value);
    }
    return filled;
}

int IpAddressControl::GetAddress(uint32_t& address) const
{
    uint8_t f[FieldCount];
    int filled = GetFields(f[0], f[1], f[2], f[3]);
    // Packs the bytes in the same order SetAddress unpacks them.
    address = (uint32_t(f[0]) << 24) | (uint32_t(f[1]) << 16) | (uint32_t(f[2]) << 8) | f[3];
    return filled;
}

bool IpAddressControl::IsBlank() const
{
    uint32_t ignored = 0;
    return GetAddress(ignored) == 0;
}

int IpAddressControl::IndexOf(QObject* object) const
{
    for (int i = 0; i < FieldCount; ++i)
        if (fields_[static_cast<std::size_t>(i)] == object)
            return i;
    return -1;
}

void IpAddressControl::OnFieldEdited(int index)
{
    QLineEdit* field = fields_[static_cast<std::size_t>(index)];
    // Typing "300" becomes "255" before the signal, so the emitted value never exceeds 255.
    if (field->text().toInt() > 255)
        field->setText(QStringLiteral("255"));
    emit fieldChanged(index, FieldValue(index));
    // A full field hands the caret on, as typing an address digit by digit expects.
    if (field->text().size() == 3 && field->cursorPosition() == 3 && index < FieldCount - 1)
        MoveToField(index + 1, true, false);
}

void IpAddressControl::MoveToField(int index, bool selectAll, bool caretAtEnd)
{
    QLineEdit* field = fields_[static_cast<std::size_t>(index)];
    field->setFocus(Qt::OtherFocusReason);
    // Entering a field by typing selects its text so the next digits replace it; arrow moves place
    // the caret at the near edge instead.
    if (selectAll)
        field->selectAll();
    else
        field->setCursorPosition(caretAtEnd ? static_cast<int>(field->text().size()) : 0);
}

void IpAddressControl::NameFields(const QString& addressName)
{
    for (int i = 0; i < FieldCount; ++i)
        Field(i)->setAccessibleName(QStringLiteral("%1, part %2 of %3").arg(addressName).arg(i + 1).arg(FieldCount));
}

bool IpAddressControl::HandleKey(int index, QKeyEvent* key)
{
    QLineEdit* field = fields_[static_cast<std::size_t>(index)];
    // A selection makes the arrow keys act inside the field, so crossing to a neighbour needs a
    // bare caret at the edge.
    const bool atStart = field->cursorPosition() == 0 && !field->hasSelectedText();
    const bool atEnd = field->cursorPosition() == field->text().size() && !field->hasSelectedText();
    switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Space:
        // Period or space is always swallowed; it moves on only from a non-empty field that is not
        // the last.
        if (index < FieldCount - 1 && !field->text().isEmpty())
            MoveToField(index + 1, true, false);
        return true;
    case Qt::Key_Right:
        if (atEnd && index < FieldCount - 1) {
            MoveToField(index + 1, false, false);
            return true;
        }
        return false;
    case Qt::Key_Left:
        if (atStart && index > 0) {
            MoveToField(index - 1, false, true);
            return true;
        }
        return false;
    // Backspace at a field's start goes to the end of the previous field without deleting; a
    // second Backspace deletes there.
    case Qt::Key_Backspace:
        if (atStart && index > 0) {
            MoveToField(index - 1, false, true);
            return true;
        }
        return false;
    // From field 0, Backtab is left to Qt's normal focus chain.
    case Qt::Key_Backtab:
        if (index > 0) {
            // Leave the control backwards instead of landing on its first field.
            QWidget* w = fields_[0];
            // Walks backwards from field 0, skipping widgets that take no Tab focus, are disabled
            // or hidden, or are this control's own fields; if it comes round to field 0, the focus
            // stays there.
            do {
                w = w->previousInFocusChain();
            } while (w != fields_[0] &&
                     (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisible() || IndexOf(w) >= 0));
            w->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool IpAddressControl::eventFilter(QObject* watched, QEvent* event)
{
    int index = IndexOf(watched);
    // Events for objects that are not fields go to the base filter untouched.
    if (index < 0)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        if (HandleKey(index, static_cast<QKeyEvent*>(event)))
            return true;
        break;
    case QEvent::FocusOut:
        // Leaving a field counts as a change of it; a context menu does not leave.
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            emit fieldChanged(index, FieldValue(index));
        // Repaints the frame, whose focus look depends on whether any field holds the focus.
        update();
        break;
    case QEvent::FocusIn:
        update();
        break;
    default:
        break;
    }
    // Unhandled keys and every focus event still reach the field, so it edits and focuses
    // normally.
    return QWidget::eventFilter(watched, event);
}

void IpAddressControl::paintEvent(QPaintEvent*)
{
    // Only the frame is painted, as a sunken line edit; it takes the focus look from the fields,
    // since the control hands its own focus on.
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    for (QLineEdit* field : fields_)
        if (field->hasFocus())
            option.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

void IpAddressControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void IpAddressControl::changeEvent(QEvent* event)
{
    // A new font changes the dot and field widths, so the layout is redone.
    if (event->type() == QEvent::FontChange)
        Layout();
    QWidget::changeEvent(event);
}

void IpAddressControl::Layout()
{
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    const QRect inner = rect().adjusted(frame, frame, -frame, -frame);
    const int dotWidth = fontMetrics().horizontalAdvance(QLatin1Char('.')) + 2;
    // The width left after the dots is split evenly and any remainder stays empty at the right;
    // the minimum of 1 keeps a tiny control's geometry valid. With an inner width of 120 and dots
    // of 5, each field gets (120 - 15) / 4 = 26.
    const int fieldWidth = std::max(1, (inner.width() - (FieldCount - 1) * dotWidth) / FieldCount);
    int x = inner.left();
    for (int i = 0; i < FieldCount; ++i) {
        fields_[static_cast<std::size_t>(i)]->setGeometry(x, inner.top(), fieldWidth, inner.height());
        x += fieldWidth;
        if (i < FieldCount - 1) {
            dots_[static_cast<std::size_t>(i)]->setGeometry(x, inner.top(), dotWidth, inner.height());
            x += dotWidth;
        }
    }
}

}  // namespace vantrel::ui
