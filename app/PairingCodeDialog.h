#pragma once

// The small modal dialog that asks for a viewer's pairing code: one field,
// OK and Cancel. The code is read as people type it (letter case, blanks and
// dashes do not matter); OK is taken only for a code of a viewer's alphabet
// and length, anything else leaves the dialog open with the reason under
// the field.

#include <QDialog>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;

class TPairingCodeDialog : public QDialog {
public:
    // `reason`: why the code is asked for again (empty the first time);
    // `viewerName`: the name the viewer answered with (may be empty).
    explicit TPairingCodeDialog(QWidget* parent, const QString& reason = {}, const QString& viewerName = {});

    void accept() override;
    // The code entered, normalized.
    std::string Code() const;

    // Shows the dialog modally; the code entered, or none when cancelled.
    static std::optional<std::string> Ask(QWidget* parent, const QString& reason = {}, const QString& viewerName = {});

protected:
    void showEvent(QShowEvent* event) override;

private:
    // As tall as its wrapped texts need at the width it has, so no line is
    // cut off (Qt sizes a window for its texts' preferred width, which may
    // not be the width it gets).
    void FitHeight();

    QLineEdit* codeEdit_;
    QLabel* problemLabel_;
};
