/*
 * Asks for a viewer's pairing code in a modal dialog and hands back a checked, normalized code, or
 * nothing. Ask builds the dialog on its own stack and blocks in exec; showing it fits the height,
 * and OK runs accept, which either shows the problem and keeps the dialog open or ends exec. The
 * text stays in the field as typed: accept checks it there, and Code normalizes it when read.
 */
#include "PairingCodeDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "tether/TetheringSettings.h"

namespace {

constexpr int kWidth = 440;

QString Prompt(const QString& viewerName)
{
    const QString viewer =
        viewerName.isEmpty() ? QStringLiteral("the viewer") : QStringLiteral("the viewer \"%1\"").arg(viewerName);
    // The finished phrase goes in last and is not searched again, so a viewer name that itself
    // contains "%1" appears unchanged.
    return QStringLiteral(
               "Enter the pairing code that %1 shows on its screen; letter case, blanks and dashes do not "
               "matter. If it shows no code (it hides it while another remote is linked), press P on the "
               "viewer or choose Pairing Code in its menu.")
        .arg(viewer);
}

}  // namespace

TPairingCodeDialog::TPairingCodeDialog(QWidget* parent, const QString& reason, const QString& viewerName)
    : QDialog(parent)
{
    setObjectName("PairingCodeDialog");
    setWindowTitle("Pairing code");
    setAccessibleName("Pairing code");
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    if (!reason.isEmpty()) {
        // Plain text, bold by the style sheet: Qt measures the height of a
        // wrapped plain label for its width, so no line is cut off.
        auto* reasonLabel = new QLabel(reason, this);
        reasonLabel->setObjectName("PairingCodeReasonLabel");
        reasonLabel->setAccessibleName(reason);
        reasonLabel->setTextFormat(Qt::PlainText);
        reasonLabel->setWordWrap(true);
        layout->addWidget(reasonLabel);
    }

    auto* prompt = new QLabel(Prompt(viewerName), this);
    prompt->setObjectName("PairingCodePrompt");
    // The viewer's name is part of this text; as plain text, a name such as "<b>" is shown
    // literally.
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);

    codeEdit_ = new QLineEdit(this);
    codeEdit_->setObjectName("PairingCodeEdit");
    codeEdit_->setAccessibleName("Pairing code");
    codeEdit_->setPlaceholderText(QStringLiteral("XXXXX-XXXXX"));
    codeEdit_->setMaxLength(64);
    prompt->setBuddy(codeEdit_);

    problemLabel_ = new QLabel(this);
    problemLabel_->setObjectName("PairingCodeProblemLabel");
    problemLabel_->setAccessibleName("Pairing code problem");
    problemLabel_->setTextFormat(Qt::PlainText);
    problemLabel_->setWordWrap(true);
    // A hidden label takes no room in the layout, so the dialog stays shorter until accept shows a
    // problem.
    problemLabel_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("PairingCodeButtons");
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &TPairingCodeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TPairingCodeDialog::reject);

    layout->addWidget(prompt);
    layout->addWidget(codeEdit_);
    layout->addWidget(problemLabel_);
    layout->addWidget(buttons);
    setFixedWidth(kWidth);
}

std::string TPairingCodeDialog::Code() const
{
    return tether::NormalizePairingCode(codeEdit_->text().toStdString());
}

void TPairingCodeDialog::showEvent(QShowEvent* event)
{
    FitHeight();
    QDialog::showEvent(event);
}

void TPairingCodeDialog::FitHeight()
{
    ensurePolished();  // the fonts of the style sheet
    // Relies on the fixed width set in the constructor; the total includes the layout's margins.
    setFixedHeight(layout()->totalHeightForWidth(width()));
}

void TPairingCodeDialog::accept()
{
    const std::string problem = tether::EnteredPairingCodeProblem(codeEdit_->text().toStdString());
    if (!problem.empty()) {
        problemLabel_->setText(QString::fromStdString(problem) + ".");
        problemLabel_->show();
        // Measured only after the label has its text and is visible; before that its lines would
        // not count.
        FitHeight();
        codeEdit_->setFocus();
        return;
    }
    QDialog::accept();
}

std::optional<std::string> TPairingCodeDialog::Ask(QWidget* parent, const QString& reason, const QString& viewerName)
{
    TPairingCodeDialog dialog(parent, reason, viewerName);
    // Cancel and Escape end here. Accepted is reached only once accept found no problem, so the
    // code returned below has passed the check.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Code();
}
