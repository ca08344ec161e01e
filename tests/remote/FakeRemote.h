/*
 * Stands in for both sides of the remote: a view that keeps its state in public fields, and a
 * request queue that keeps each request's completion until the test releases it. A request is
 * logged when it is made, and its completion runs inside Answer or Fail, on the caller's thread.
 * Delayed calls wait in the same way until TimePasses. Both classes write to a log that the test
 * owns, so giving them the same one yields a single sequence, and that log has to outlive them.
 */
#pragma once

// The remote's logic with a fake window and requests that the test answers
// by hand, in milliseconds and without sockets. One log records, in order,
// what went to the viewer and what the person was shown.

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "remote/Remote.h"

namespace tavlore::test {

using Log = std::vector<std::string>;

// The window as plain fields.
class FakeView : public remote::RemoteView {
public:
    explicit FakeView(Log& log) : log_(log) {}

    std::string Status = "Connected";
    std::string LinkedViewer;
    bool Searching = false;
    bool Panel = true, Rotate = true, Start = true, Stop = false;
    // Indexed by the number of the remote::Setting. Entries 1 to 4 are the radio group, which
    // starts with none checked.
    std::array<bool, contract::kSettingsFields.size()> Settings{true, false, false, false, false, false};
    std::string ToggleText = "F&ull Screen View";
    std::vector<std::string> Lines;
    std::deque<std::optional<std::string>> Codes;  // the person's answers to AskForCode, in turn

    std::string ConnectionStatus() const override { return Status; }
    void ShowConnectionStatus(const std::string& status, const std::string& linkedViewer) override
    {
        Status = status;
        LinkedViewer = linkedViewer;
    }
    void ShowSearching(bool searching) override
    {
        Searching = searching;
        log_.push_back(searching ? "searching" : "search ended");
    }
    // Does nothing, so no status check runs by itself in a test.
    void StartStatusTimer() override {}
    // The remote's timers run when the test says the time has passed.
    void After(std::chrono::milliseconds, std::function<void()> call) override { Timers.push_back(std::move(call)); }
    void TimePasses()
    {
        std::vector<std::function<void()>> due;
        // The swap empties Timers before any call runs. A call that asks for another delay
        // therefore adds to the fresh list and waits for the next TimePasses, and the loop's own
        // vector never changes under it.
        due.swap(Timers);
        for (auto& call : due)
            call();
    }
    std::vector<std::function<void()>> Timers;
    bool Enabled(remote::Command control) const override
    {
        using C = remote::Command;
        // Start and Stop need the panel as well as their own flag. With Panel false and Start
        // true, Start Slide Show is off, and it comes back with the panel because the flag was
        // kept.
        switch (control) {
            case C::PreviousImage:
            case C::NextImage:
                return Panel;
            case C::StartSlideShow:
                return Panel && Start;
            case C::StopSlideShow:
                return Panel && Stop;
            case C::RotateBackToOriginal:
            case C::RotateCCW:
            case C::RotateCW:
                return Rotate;
            default:
                return true;
        }
    }
    void SetCommandGroupEnabled(bool enabled) override
    {
        // Sets Rotate too, so enabling the group undoes an earlier SetRotateButtonsEnabled(false).
        // To keep rotation off, that call has to come after this one.
        Panel = enabled;
        Rotate = enabled;
    }
    void SetRotateButtonsEnabled(bool enabled) override { Rotate = enabled; }
    void SetSlideShowShowing(bool showing) override
    {
        Start = !showing;
        Stop = showing;
    }
    void SetToggleText(const std::string& text) override { ToggleText = text; }
    void ShowImageList(const remote::ColonListItems& items) override
    {
        Lines = items.ToStrings();
        // Items left out add one closing line, so Lines can be one longer than the items shown.
        if (items.LeftOut() > 0)
            Lines.push_back(remote::LeftOutLine(items.LeftOut()));
    }
    bool SettingValue(remote::Setting field) const override { return Settings[static_cast<std::size_t>(field)]; }
    void SetSettingValue(remote::Setting field, bool value) override
    {
        // The four radio buttons form one group: checking one clears the others.
        const auto index = static_cast<std::size_t>(field);
        // Only checking clears the group; writing false changes just that entry. With 2 checked,
        // setting 3 to true clears 1 to 4 and then sets 3.
        if (value && index >= 1 && index <= 4)
            for (std::size_t radio = 1; radio <= 4; ++radio)
                Settings[radio] = false;
        Settings[index] = value;
    }
    std::string DecimalSeparator() const override { return "."; }
    void ShowMessage(const std::string& text) override { log_.push_back("message: " + text); }
    void ShowError(const std::string& text) override { log_.push_back("error: " + text); }
    std::optional<std::string> AskForCode(const std::string& reason, const std::string& viewerName) override
    {
        log_.push_back("ask " + viewerName + (reason.empty() ? "" : ": " + reason));
        // A used-up queue answers like a queued nullopt: no code is given.
        if (Codes.empty())
            return std::nullopt;
        auto code = Codes.front();
        Codes.pop_front();
        return code;
    }
    void LogDebug(const std::string& line) override { log_.push_back("debug: " + line); }

    // A person's click on an option control: the control shows its new
    // state at once (a radio button clears the others), then the remote
    // hears of the click.
    void ClickOption(remote::Setting field, remote::Remote& remote);

private:
    Log& log_;
};

// Requests that the test answers by hand, oldest first.
class HandAnsweredRequests : public remote::ViewerRequests {
public:
    explicit HandAnsweredRequests(Log& log) : log_(log) {}

    void Connect(const tether::TTetheringProfileInfo&, tether::TRequestCompletion<bool> done) override
    {
        // The value is true even after Fail, so only the error tells a failure from a success.
        Add("connect", [done](const std::string&, std::exception_ptr error) { done({true, error}); });
    }
    void GetResource(const tether::TTetheringProfileInfo& viewer, const std::string& name,
                     tether::TRequestCompletion<tether::TRemoteResource*> done) override
    {
        // The resource is made when the answer comes, not when the fetch is asked for. Fail makes
        // one too, with empty text, and passes it along with the error.
        Add("fetch " + name, [this, viewer, name, done](const std::string& text, std::exception_ptr error) {
            auto& item = items_.emplace_back(std::make_unique<tether::TRemoteResource>());
            item->Name = name;
            item->ProfileIdentifier = viewer.ProfileIdentifier;
            item->Value = tether::TResourceValue::FromString(text);
            done({item.get(), error});
        });
    }
    void Subscribe(const tether::TTetheringProfileInfo&, tether::TRemoteResource* item,
                   tether::TRequestCompletion<bool> done) override
    {
        Add("subscribe " + item->Name, [done](const std::string&, std::exception_ptr error) { done({true, error}); });
    }
    void RunAction(const tether::TTetheringProfileInfo&, const std::string& action,
                   tether::TRequestCompletion<bool> done) override
    {
        Add("send " + action, [done](const std::string&, std::exception_ptr error) { done({true, error}); });
    }

    std::size_t Pending() const { return pending_.size(); }
    // Answers the oldest waiting request; a fetch gets `text` as its value.
    void Answer(const std::string& text = {}) { Take()(text, nullptr); }
    void Fail(const std::string& message) { Take()({}, std::make_exception_ptr(std::runtime_error(message))); }

private:
    using Answerer = std::function<void(const std::string& text, std::exception_ptr error)>;
    void Add(const std::string& what, Answerer answer)
    {
        log_.push_back(what);
        pending_.push_back(std::move(answer));
    }
    Answerer Take()
    {
        // Answering with nothing pending throws, so a test that expects a request the remote never
        // made stops here.
        if (pending_.empty())
            throw std::logic_error("no request waits for an answer");
        // The entry leaves the queue before it is run. Its completion may make the next request,
        // which then joins the end of a consistent queue.
        Answerer answer = std::move(pending_.front());
        pending_.pop_front();
        return answer;
    }

    Log& log_;
    std::deque<Answerer> pending_;
    // Owns the resources handed out as raw pointers. Each is allocated separately, so its address
    // holds while the vector grows, until this object is destroyed.
    std::vector<std::unique_ptr<tether::TRemoteResource>> items_;
};

inline void FakeView::ClickOption(remote::Setting field, remote::Remote& remote)
{
    using C = remote::Command;
    // Indexed by the setting's number, so the order has to follow remote::Setting, and only the
    // first five settings can be clicked.
    static const C commands[] = {C::AutoChangeImage, C::Turn, C::Random, C::Shuffle, C::Reverse};
    const auto index = static_cast<std::size_t>(field);
    // A click flips the check box, but a radio button that is already checked stays checked.
    if (field == remote::Setting::AutoChange)
        Settings[index] = !Settings[index];
    else
        for (std::size_t radio = 1; radio <= 4; ++radio)
            Settings[radio] = radio == index;
    // Comes last, so that SettingValue already gives the new state when the remote handles the
    // click.
    remote.Click(commands[index]);
}

}  // namespace tavlore::test
