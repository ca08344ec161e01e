#pragma once

// The small modal dialog that asks for the viewer's pairing code: one field,
// OK and Cancel. OK is taken only for a code the framework accepts; anything
// else leaves the dialog open with the reason under the field.

#include <QDialog>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;

class TPairingCodeDialog : public QDialog {
public:
    explicit TPairingCodeDialog(QWidget* parent, const QString& reason = {});

    void accept() override;
    std::string Code() const;

    // Shows the dialog modally; the code entered, or none when cancelled.
    static std::optional<std::string> Ask(QWidget* parent, const QString& reason = {});

private:
    QLineEdit* codeEdit_;
    QLabel* problemLabel_;
};
