// The main window as the remote's view: the wiring of its controls, menu
// and timer to their handlers, each handler a one-line forward to the
// remote's logic (remote/Remote.h), and the controls as the logic switches
// and reads them (remote::RemoteView).

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLocale>
#include <QLoggingCategory>
#include <QStringList>
#include <QStyle>

#include "About.h"
#include "ErrorDisplay.h"
#include "HandlerGuard.h"
#include "Main.h"
#include "PairingCodeDialog.h"

// Off unless enabled (QT_LOGGING_RULES="tavlore.remote.debug=true"): the
// errors that nobody is shown.
Q_LOGGING_CATEGORY(lcRemote, "tavlore.remote", QtWarningMsg)

namespace {

using Handler = void (TMainForm::*)(QObject*);

// Each command control by its name in the window description, with its
// click handler.
struct CommandControl {
    remote::Command Command;
    const char* Name;
    Handler OnClick;
};

const CommandControl kCommandControls[] = {
    {remote::Command::AutoChangeImage, "AutoChangeImageItemCheckBox", &TMainForm::AutoChangeImageItemCheckBoxClick},
    {remote::Command::Turn, "TurnRadioButton", &TMainForm::TurnRadioButtonClick},
    {remote::Command::Random, "RandomRadioButton", &TMainForm::RandomRadioButtonClick},
    {remote::Command::Shuffle, "ShuffleRadioButton", &TMainForm::ShuffleRadioButtonClick},
    {remote::Command::Reverse, "ReverseRadioButton", &TMainForm::ReverseRadioButtonClick},
    {remote::Command::MarkImage, "MarkImageButton", &TMainForm::MarkImageButtonClick},
    {remote::Command::NextImage, "NextImageButton", &TMainForm::NextImageButtonClick},
    {remote::Command::PreviousImage, "PreviousImageButton", &TMainForm::PreviousImageButtonClick},
    {remote::Command::StartSlideShow, "StartSlideShowButton", &TMainForm::StartSlideShowButtonClick},
    {remote::Command::StopSlideShow, "StopSlideShowButton", &TMainForm::StopSlideShowButtonClick},
    {remote::Command::RotateBackToOriginal, "RotateBackToOriginalButton", &TMainForm::RotateBackToOriginalButtonClick},
    {remote::Command::RotateCCW, "RotateCCWButton", &TMainForm::RotateCCWButtonClick},
    {remote::Command::RotateCW, "RotateCWButton", &TMainForm::RotateCWButtonClick},
    {remote::Command::ToggleFullScreen, "ToggleFullScreenButton", &TMainForm::ToggleFullScreenButtonClick},
};

// The settings' controls, fields 0 to 4; field 5 is FullScreenVisible.
constexpr remote::Command kSettingControls[] = {remote::Command::AutoChangeImage, remote::Command::Turn,
                                                remote::Command::Random, remote::Command::Shuffle,
                                                remote::Command::Reverse};

// An item is one line of the text box: a line break inside a quoted item
// (CR LF, CR or LF) breaks the line on screen without starting another.
QString OneLine(QString item)
{
    item.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    item.replace(QLatin1Char('\r'), QChar::LineSeparator);
    item.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return item;
}

// Checks or clears a radio button without raising its click. Clearing the
// selected button of an auto-exclusive group is refused by Qt, so the group
// rule is lifted for that one change: all four may end cleared.
void SetRadioChecked(QAbstractButton* button, bool checked)
{
    if (checked || !button->isChecked()) {
        button->setChecked(checked);
        return;
    }
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

void TMainForm::WireHandlers()
{
    ConnectGuarded(FileExit, &QAction::triggered, this, &TMainForm::FileExitClick);
    ConnectGuarded(HelpAbout, &QAction::triggered, this, &TMainForm::HelpAboutClick);
    ConnectGuarded(ConnectButton, &QAbstractButton::clicked, this, &TMainForm::ConnectButtonClick);
    ConnectGuarded(CheckConnectionTimer, &QTimer::timeout, this, &TMainForm::CheckConnectionTimerTimer);
    for (const CommandControl& command : kCommandControls)
        ConnectGuarded(ControlOf(command.Command), &QAbstractButton::clicked, this, command.OnClick);
}

// clang-format off
void TMainForm::ConnectButtonClick(QObject*) { Controller->ConnectButtonClick(); }
void TMainForm::CheckConnectionTimerTimer(QObject*) { Controller->CheckConnectionTimerTimer(); }
void TMainForm::AutoChangeImageItemCheckBoxClick(QObject*) { Controller->Click(remote::Command::AutoChangeImage); }
void TMainForm::TurnRadioButtonClick(QObject*) { Controller->Click(remote::Command::Turn); }
void TMainForm::RandomRadioButtonClick(QObject*) { Controller->Click(remote::Command::Random); }
void TMainForm::ShuffleRadioButtonClick(QObject*) { Controller->Click(remote::Command::Shuffle); }
void TMainForm::ReverseRadioButtonClick(QObject*) { Controller->Click(remote::Command::Reverse); }
void TMainForm::MarkImageButtonClick(QObject*) { Controller->Click(remote::Command::MarkImage); }
void TMainForm::NextImageButtonClick(QObject*) { Controller->Click(remote::Command::NextImage); }
void TMainForm::PreviousImageButtonClick(QObject*) { Controller->Click(remote::Command::PreviousImage); }
void TMainForm::StartSlideShowButtonClick(QObject*) { Controller->Click(remote::Command::StartSlideShow); }
void TMainForm::StopSlideShowButtonClick(QObject*) { Controller->Click(remote::Command::StopSlideShow); }
void TMainForm::RotateBackToOriginalButtonClick(QObject*) { Controller->Click(remote::Command::RotateBackToOriginal); }
void TMainForm::RotateCCWButtonClick(QObject*) { Controller->Click(remote::Command::RotateCCW); }
void TMainForm::RotateCWButtonClick(QObject*) { Controller->Click(remote::Command::RotateCW); }
void TMainForm::ToggleFullScreenButtonClick(QObject*) { Controller->Click(remote::Command::ToggleFullScreen); }
// clang-format on

QAbstractButton* TMainForm::ControlOf(remote::Command control) const
{
    // Found by name once; the controls live as long as the window.
    const auto index = static_cast<std::size_t>(control);
    if (index < commandControls_.size() && commandControls_[index] != nullptr)
        return commandControls_[index];
    for (const CommandControl& command : kCommandControls)
        if (command.Command == control)
            if (auto* button = findChild<QAbstractButton*>(QLatin1String(command.Name))) {
                if (index < commandControls_.size())
                    commandControls_[index] = button;
                return button;
            }
    throw std::logic_error("The main window has no control for a command.");
}

std::string TMainForm::ConnectionStatus() const
{
    return ConnectionStatusLabel->text().toStdString();
}

void TMainForm::ShowConnectionStatus(const std::string& status, const std::string& linkedViewer)
{
    ConnectionStatusLabel->setText(Text(status));
    if (status != "Connected")
        ConnectionStatusLabel->setToolTip(QStringLiteral("No viewer is linked"));
    else if (linkedViewer.empty())
        ConnectionStatusLabel->setToolTip(QStringLiteral("Linked to the viewer"));
    else
        ConnectionStatusLabel->setToolTip(QStringLiteral("Linked to the viewer \"%1\"").arg(Text(linkedViewer)));
}

void TMainForm::ShowSearching(bool searching)
{
    // The look keys on the property; the accessible name stays "Connect".
    ConnectButton->setProperty("searching", searching);
    ConnectButton->setToolTip(searching ? QStringLiteral("Searching for the viewer…") : QStringLiteral("Connect"));
    if (searching)
        ConnectButton->setCursor(Qt::BusyCursor);
    else
        ConnectButton->unsetCursor();
    ConnectButton->style()->unpolish(ConnectButton);
    ConnectButton->style()->polish(ConnectButton);
}

void TMainForm::StartStatusTimer()
{
    // A running timer keeps its period.
    if (!CheckConnectionTimer->isActive())
        CheckConnectionTimer->start();
}

void TMainForm::After(std::chrono::milliseconds delay, std::function<void()> call)
{
    QTimer::singleShot(delay, this, std::move(call));
}

bool TMainForm::Enabled(remote::Command control) const
{
    return ControlOf(control)->isEnabled();
}

void TMainForm::SetCommandGroupEnabled(bool enabled)
{
    // Off at once, greyed only if the reply is slow (DeferredDisabledLook).
    if (!enabled) {
        commandLook_.Defer();
        focus_.Disabling(ImageControlPanel);
    }
    ImageControlPanel->setEnabled(enabled);
    SetRotateButtonsEnabled(enabled);
    if (enabled)
        commandLook_.Settle();
}

void TMainForm::SetRotateButtonsEnabled(bool enabled)
{
    for (QWidget* button : {RotateCWButton, RotateCCWButton, RotateBackToOriginalButton}) {
        if (!enabled)
            focus_.Disabling(button);
        button->setEnabled(enabled);
    }
    focus_.Restore();
}

void TMainForm::SetSlideShowShowing(bool showing)
{
    // Start, then Stop, whichever way: the order the commands give.
    if (showing)
        focus_.Disabling(StartSlideShowButton);
    StartSlideShowButton->setEnabled(!showing);
    if (!showing)
        focus_.Disabling(StopSlideShowButton);
    StopSlideShowButton->setEnabled(showing);
    focus_.Restore();
}

void TMainForm::SetToggleText(const std::string& text)
{
    ToggleFullScreenButton->setText(Text(text));
}

void TMainForm::ShowImageList(const remote::ColonListItems& items)
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i)
        lines.append(OneLine(QString::fromUtf8(items[i].data(), static_cast<qsizetype>(items[i].size()))));
    if (items.LeftOut() > 0)
        lines.append(QString::fromStdString(remote::LeftOutLine(items.LeftOut())));
    // One repaint for the whole change, and the bracket always closes.
    Memo1->setUpdatesEnabled(false);
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    Memo1->setUpdatesEnabled(true);
}

bool TMainForm::SettingValue(remote::Setting field) const
{
    if (field == remote::Setting::FullScreen)
        return FullScreenVisible;
    return ControlOf(kSettingControls[static_cast<int>(field)])->isChecked();
}

void TMainForm::SetSettingValue(remote::Setting field, bool value)
{
    if (field == remote::Setting::FullScreen) {
        FullScreenVisible = value;
        return;
    }
    QAbstractButton* control = ControlOf(kSettingControls[static_cast<int>(field)]);
    if (field == remote::Setting::AutoChange)
        control->setChecked(value);
    else
        SetRadioChecked(control, value);
}

std::string TMainForm::DecimalSeparator() const
{
    static const std::string separator = QLocale::system().decimalPoint().toStdString();
    return separator;
}

void TMainForm::WaitForOtherModalWindows()
{
    // Every modal window of ours is a dialog: the About window, the
    // pairing-code dialog, a message box.
    while (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        QEventLoop waiting;
        connect(dialog, &QDialog::finished, &waiting, &QEventLoop::quit);
        connect(dialog, &QObject::destroyed, &waiting, &QEventLoop::quit);
        waiting.exec();
        if (QApplication::activeModalWidget() == dialog)
            return;  // woken while it is still open: the program is ending
    }
}

void TMainForm::ShowMessage(const std::string& text)
{
    WaitForOtherModalWindows();
    ::ShowMessage(Text(text), this);
}

void TMainForm::ShowError(const std::string& text)
{
    WaitForOtherModalWindows();
    ShowApplicationError(Text(text), this);
}

std::optional<std::string> TMainForm::AskForCode(const std::string& reason, const std::string& viewerName)
{
    WaitForOtherModalWindows();
    return TPairingCodeDialog::Ask(this, Text(reason), Text(viewerName));
}

void TMainForm::LogDebug(const std::string& line)
{
    qCDebug(lcRemote).noquote() << Text(line);
}
