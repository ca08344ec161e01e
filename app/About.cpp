#include "About.h"

#include <QLabel>
#include <QScreen>
#include <QShowEvent>

#include "RenderedIcon.h"

TAboutForm* AboutForm = nullptr;

void CreateAboutForm()
{
    if (AboutForm == nullptr)
        AboutForm = new TAboutForm;
}

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent)
{
    // Title-bar buttons: system menu with close only (set before the
    // controls exist, so they are polished once).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setupUi(this);
    // The banner is read here rather than by the .ui code, which would ask
    // every image-format plug-in first.
    Image1->setPixmap(ReadPng(QStringLiteral(":/about-banner.png")));
    // Labels size themselves to their one line of text.
    for (QLabel* label : Panel2->findChildren<QLabel*>())
        label->adjustSize();
}

void TAboutForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred in the screen's work area the first time; afterwards it comes
    // up where the user left it.
    if (!placed_ && !event->spontaneous()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen()->availableGeometry().center());
        move(frame.topLeft());
        placed_ = true;
    }
}
