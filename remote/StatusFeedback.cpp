// The viewer's status feedback: every update of the subscribed image list
// puts the slide show into Showing, shows the list's items in Memo1, one per
// line, and brings the viewer's six settings back into the option controls
// and the full-screen flag. The window sets the controls' checked state
// without a click, so nothing goes back to the viewer.
//
// Each update is one job of the remote's work queue; a newer update of the
// same resource takes the place of one that still waits. An error ends the
// feedback at the failing step, with the steps before it done, and is only
// logged, as the framework drops an error of a tethering handler.
//
// What a viewer sends is bounded before it is kept: of a list, the first
// 1,000 items and 64 KiB of their characters, the rest only counted (Memo1
// says how many were left out); and an update holds the clicks behind it
// for 1 second at most while it waits for the settings.

#include <chrono>
#include <cstddef>

#include "Exceptions.h"
#include "remote/BooleanText.h"
#include "remote/Remote.h"

namespace remote {

namespace {

constexpr std::size_t kMostListItems = 1000;
constexpr std::size_t kMostListChars = 64 * 1024;

}  // namespace

void Remote::TetheringAppProfile1ResourceUpdated(TObject*, tether::TRemoteResource* AResource)
{
    // Holding the items kept of the text as it came.
    RemoteWork.PostLatest("update " + AResource->ProfileIdentifier + " " + AResource->Name,
                          StatusFeedback(SplitColonList(AResource->Value.Text(), kMostListItems, kMostListChars)),
                          LogErrors("status update"));
}

RemoteJob Remote::StatusFeedback(ColonListItems imageList)
{
    view_.SetSlideShowShowing(true);
    // The settings fetch goes out before Memo1 takes the new text, so the
    // viewer answers while the text is laid out; when it cannot go out,
    // Memo1 still shows the list before the error ends the job.
    auto settings = [&] {
        try {
            return FetchSettings();
        } catch (...) {
            view_.ShowImageList(imageList);
            throw;
        }
    }();
    view_.ShowImageList(imageList);
    if (const tether::TRemoteResource* reply = co_await settings)
        ApplyViewerSettings(*reply);
    // else the request failed or its reply held no readable value
}

ViewerReplyWithin<tether::TRemoteResource*> Remote::FetchSettings()
{
    // Entry 0, whatever it holds; an empty list raises its index error.
    const tether::TTetheringProfileInfo viewerProfile = TetheringManager1->RemoteProfiles()[0];
    // A tenth of a request's time limit: 1 second, more where time runs
    // slower (TETHER_TIME_SCALE).
    const auto hold = TetheringManager1->RequestTimeLimit() / 10;
    return ViewerReplyWithin<tether::TRemoteResource*>(
        [&](tether::TRequestCompletion<tether::TRemoteResource*> done) {
            requests_->GetResource(viewerProfile, contract::kSettingsResource, std::move(done));
        },
        hold,
        [this](std::chrono::milliseconds delay, std::function<void()> call) { view_.After(delay, std::move(call)); },
        std::make_exception_ptr(tether::ETetheringNoReply(tether::ETetheringNoReply::TCause::TimeLimit,
                                                          viewerProfile.ProfileIdentifier,
                                                          viewerProfile.ManagerIdentifier, hold)));
}

void Remote::ApplyViewerSettings(const tether::TRemoteResource& settings)
{
    const ColonListItems fields = SplitColonList(settings.Value.Text());
    const std::string separator = view_.DecimalSeparator();
    // Each field is stored before the next is read: an error at field i
    // leaves fields 0 to i-1 applied.
    for (std::size_t i = 0; i < contract::kSettingsFields.size(); ++i) {
        if (i >= fields.size())
            throw EStringListError(
                ListIndexErrorMessage(static_cast<int>(i), static_cast<int>(fields.size()), "TStringList"));
        view_.SetSettingValue(contract::kSettingsFields[i], StrToBool(fields[i], separator));
    }
}

}  // namespace remote
