#pragma once
// An IP-address input: four fields of 0 to 255 separated by dots. The 32-bit
// value carries the first field in its most significant byte. Fields left
// blank read as 0.
#include <QWidget>
#include <array>
#include <cstdint>

class QLabel;
class QLineEdit;

namespace vantrel::ui {

class IpAddressControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int FieldCount = 4;

    explicit IpAddressControl(QWidget* parent = nullptr);

    void SetAddress(uint32_t address);
    // Number of fields that are not blank.
    int GetFields(uint8_t& field0, uint8_t& field1, uint8_t& field2, uint8_t& field3) const;
    int GetAddress(uint32_t& address) const;
    bool IsBlank() const;

    // Names each field for assistive technology: "<address>, part 2 of 4".
    void NameFields(const QString& addressName);

    QLineEdit* Field(int index) const { return fields_.at(static_cast<std::size_t>(index)); }

    QSize sizeHint() const override;

signals:
    // The user changed field `field` or left it (to another field or out of
    // the control). `value` is -1 for a blank field. Setting the address from
    // the program does not signal.
    void fieldChanged(int field, int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int FieldValue(int index) const;  // -1 when blank
    int IndexOf(QObject* object) const;
    void OnFieldEdited(int index);
    void MoveToField(int index, bool selectAll, bool caretAtEnd);
    bool HandleKey(int index, QKeyEvent* key);
    void Layout();

    std::array<QLineEdit*, FieldCount> fields_{};
    std::array<QLabel*, FieldCount - 1> dots_{};
};

}  // namespace vantrel::ui
