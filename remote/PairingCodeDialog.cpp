/*
 * Builds the dialog's widgets in code and keeps it open until the entered code passes
 * tether::PairingCodeProblem or the person cancels. The OK button leads to the accept override,
 * which closes the dialog through QDialog::accept only after that check. Both the check and the
 * result of Ask read the field through Code(), so the code handed back is the trimmed text that
 * was checked.
 */
#include "PairingCodeDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "tether/TetheringSettings.h"

TPairingCodeDialog::TPairingCodeDialog(QWidget* parent, const QString& reason) : QDialog(parent)
{
    setObjectName("PairingCodeDialog");
    setWindowTitle("Pairing code");
    setAccessibleName("Pairing code");
    setModal(true);

    auto* prompt = new QLabel((reason.isEmpty() ? QString() : reason + "\n") +
                                  "Enter the viewer's pairing code. The viewer printed it on its first start; "
                                  "tavlore-sample-viewer --show-pairing-code prints it again.",
                              this);
    prompt->setObjectName("PairingCodePrompt");
    prompt->setWordWrap(true);

    codeEdit_ = new QLineEdit(this);
    codeEdit_->setObjectName("PairingCodeEdit");
    codeEdit_->setAccessibleName("Pairing code");
    // QLineEdit cuts a longer paste to this length, so the check in accept sees only the shortened
    // text.
    codeEdit_->setMaxLength(256);
    prompt->setBuddy(codeEdit_);

    problemLabel_ = new QLabel(this);
    problemLabel_->setObjectName("PairingCodeProblemLabel");
    problemLabel_->setAccessibleName("Pairing code problem");
    problemLabel_->setWordWrap(true);
    // Stays hidden, taking no room in the layout, until accept has a problem to show.
    problemLabel_->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("PairingCodeButtons");
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("OK");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("Cancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &TPairingCodeDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TPairingCodeDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(codeEdit_);
    layout->addWidget(problemLabel_);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

std::string TPairingCodeDialog::Code() const
{
    return codeEdit_->text().trimmed().toStdString();
}

void TPairingCodeDialog::accept()
{
    // Returning without calling the base class keeps exec() running, so the person can correct the
    // entry; a later problem replaces the text of the earlier one.
    const std::string problem = tether::PairingCodeProblem(Code());
    if (!problem.empty()) {
        problemLabel_->setText(QString::fromStdString(problem) + ".");
        problemLabel_->show();
        codeEdit_->setFocus();
        return;
    }
    QDialog::accept();
}

std::optional<std::string> TPairingCodeDialog::Ask(QWidget* parent, const QString& reason)
{
    TPairingCodeDialog dialog(parent, reason);
    // Cancel and closing the window both end in a result other than Accepted.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Code();
}
