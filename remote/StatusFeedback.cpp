// The viewer's status feedback: every update of the subscribed image list
// puts the slide show into Showing, shows the list's items in Memo1, one per
// line, and brings the viewer's six settings back into the option controls
// and the full-screen flag. Setting the controls' checked state raises no
// click handler, so nothing goes back to the viewer.
//
// Each update is one job of the remote's work queue; the settings fetch
// waits for the viewer's reply without holding the event loop. An error ends
// the feedback at the failing step, with the steps before it done, and is
// dropped, as the framework drops an error of a tethering handler: no message
// box.

#include <QLocale>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStringList>
#include <array>

#include "BooleanText.h"
#include "ColonList.h"
#include "Exceptions.h"
#include "Main.h"

namespace {

constexpr const char* kSettingsResourceName = "SendMySettings";

// The user's decimal separator, read once.
const std::string& DecimalSeparator()
{
    static const std::string separator = QLocale::system().decimalPoint().toStdString();
    return separator;
}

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
void SetRadioChecked(QRadioButton* button, bool checked)
{
    if (checked || !button->isChecked()) {
        button->setChecked(checked);
        return;
    }
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}

// Where each field of the settings record goes, fields 0 to 5 in order.
using SettingTarget = void (*)(TMainForm&, bool);
const std::array<SettingTarget, 6> kSettingTargets = {
    [](TMainForm& form, bool value) { form.AutoChangeImageItemCheckBox->setChecked(value); },
    [](TMainForm& form, bool value) { SetRadioChecked(form.TurnRadioButton, value); },
    [](TMainForm& form, bool value) { SetRadioChecked(form.RandomRadioButton, value); },
    [](TMainForm& form, bool value) { SetRadioChecked(form.ShuffleRadioButton, value); },
    [](TMainForm& form, bool value) { SetRadioChecked(form.ReverseRadioButton, value); },
    [](TMainForm& form, bool value) { form.FullScreenVisible = value; },
};

}  // namespace

void TMainForm::WireStatusFeedback()
{
    TetheringAppProfile1->OnResourceUpdated = [this](TObject* sender, tether::TRemoteResource* resource) {
        TetheringAppProfile1ResourceUpdated(sender, resource);
    };
    TetheringAppProfile1->OnAcceptResource = [this](TObject* sender, const std::string& profileId,
                                                    tether::TCustomRemoteItem* resource, bool& accept) {
        TetheringAppProfile1AcceptResource(sender, profileId, resource, accept);
    };
}

void TMainForm::TetheringAppProfile1AcceptResource(TObject*, const std::string&, tether::TCustomRemoteItem*,
                                                   bool& AcceptResource)
{
    AcceptResource = true;
}

void TMainForm::TetheringAppProfile1ResourceUpdated(TObject*, tether::TRemoteResource* AResource)
{
    // One job of the remote's work queue per update, holding the text as it
    // came. Each update replaces what an earlier one showed, so a newer
    // update of the same resource replaces one that still waits its turn.
    RemoteWork.PostLatest("update " + AResource->ProfileIdentifier + " " + AResource->Name,
                          StatusFeedback(AResource->Value.Text()));
}

remote::RemoteJob TMainForm::StatusFeedback(std::string imageListText)
{
    SetSlideShowShowing(true);
    ShowImageList(remote::SplitColonList(imageListText));
    // Entry 0, whatever it holds; an empty list raises its index error.
    const tether::TTetheringProfileInfo viewerProfile = TetheringManager1->RemoteProfiles()[0];
    const tether::TRemoteResource* settings = co_await remote::ViewerReply<tether::TRemoteResource*>(
        [&](tether::TRequestCompletion<tether::TRemoteResource*> done) {
            TetheringAppProfile1->GetRemoteResourceValueAsync(viewerProfile, kSettingsResourceName, std::move(done));
        });
    if (settings == nullptr)
        co_return;  // the request failed or its reply held no readable value
    ApplyViewerSettings(*settings);
}

void TMainForm::ShowImageList(const remote::ColonListItems& items)
{
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i)
        lines.append(OneLine(QString::fromUtf8(items[i].data(), static_cast<qsizetype>(items[i].size()))));
    // One repaint for the whole change, and the bracket always closes.
    Memo1->setUpdatesEnabled(false);
    const auto endUpdate = qScopeGuard([this] { Memo1->setUpdatesEnabled(true); });
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

void TMainForm::ApplyViewerSettings(const tether::TRemoteResource& settings)
{
    const remote::ColonListItems fields = remote::SplitColonList(settings.Value.Text());
    // Each field is stored before the next is read: an error at field i
    // leaves fields 0 to i-1 applied.
    for (std::size_t i = 0; i < kSettingTargets.size(); ++i) {
        if (i >= fields.size())
            throw EStringListError(
                ListIndexErrorMessage(static_cast<int>(i), static_cast<int>(fields.size()), "TStringList"));
        kSettingTargets[i](*this, remote::StrToBool(fields[i], DecimalSeparator()));
    }
}
