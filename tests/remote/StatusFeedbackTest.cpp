// The status feedback against a sample viewer in the same process whose
// texts the tests set: the image list fills Memo1, the slide show turns to
// Showing, and the viewer's six settings come back into the option controls
// and the full-screen flag without anything being sent back.

#include <gtest/gtest.h>

#include <QLocale>
#include <QStringList>
#include <QTextBlock>
#include <cstdlib>
#include <future>

#include "RemoteTestSupport.h"

namespace tavlore::test {
namespace {

const std::string kImageList = "CurrentPrevNextImageListOkToSent";
const std::string kSettings = "SendMySettings";

// The six targets of the settings: the check box, the four radio buttons,
// the full-screen flag.
struct Settings {
    bool AutoChange, Turn, Random, Shuffle, Reverse, FullScreen;
    bool operator==(const Settings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Settings& s)
{
    return out << s.AutoChange << s.Turn << s.Random << s.Shuffle << s.Reverse << s.FullScreen;
}

class StatusFeedbackTest : public RemoteFixture {
protected:
    void SetUp() override
    {
        RemoteFixture::SetUp();
        viewer_ = &StartViewer();
        ASSERT_TRUE(ConnectTo(*viewer_));
    }

    // The viewer publishes `settings` (when given) and then the image list
    // `imageList`; waits until the window has handled that update.
    void Update(const std::string& imageList, const std::optional<std::string>& settings = std::nullopt)
    {
        if (settings)
            viewer_->SetResourceText(kSettings, *settings);
        const int before = updates_;
        viewer_->SetResourceText(kImageList, imageList);
        ASSERT_TRUE(WaitUntil([&] { return updates_ > before; })) << "no update for " << imageList;
        // The update is a job of the remote's work queue: its settings
        // fetch ends later.
        ASSERT_TRUE(Settle()) << "the update for " << imageList << " did not end";
    }

    QStringList MemoLines() const
    {
        const QString text = form->Memo1->toPlainText();
        return text.isEmpty() ? QStringList() : text.split('\n');
    }

    Settings Targets() const
    {
        return {form->AutoChangeImageItemCheckBox->isChecked(), form->TurnRadioButton->isChecked(),
                form->RandomRadioButton->isChecked(),           form->ShuffleRadioButton->isChecked(),
                form->ReverseRadioButton->isChecked(),          form->FullScreenVisible};
    }

    // Counts the updates the window handled, by wrapping its handler.
    void CountUpdates()
    {
        auto handler = form->Controller->TetheringAppProfile1->OnResourceUpdated;
        form->Controller->TetheringAppProfile1->OnResourceUpdated = [this, handler](TObject* sender,
                                                                                    tether::TRemoteResource* resource) {
            struct Counted {
                int& updates;
                ~Counted() { ++updates; }
            } counted{updates_};
            handler(sender, resource);
        };
    }

    viewer::SampleViewer* viewer_ = nullptr;
    int updates_ = 0;
};

TEST_F(StatusFeedbackTest, ImageListReplacesTheLinesAndShowsTheSlideShow)
{
    CountUpdates();
    form->Memo1->setPlainText("old\nlines\nhere\nand more");
    const std::pair<std::string, QStringList> cases[] = {
        {"a.jpg:b.jpg:c.jpg", {"a.jpg", "b.jpg", "c.jpg"}},
        {"\"with blank.jpg\":\"c:\\\\x.png\":\"say \"\"hi\"\".jpg\"",
         {"with blank.jpg", "c:\\\\x.png", "say \"hi\".jpg"}},
        {"with blank.jpg", {"with", "blank.jpg"}},
        {":a::b:", {"", "a", "", "b", ""}},
        {"a: ", {"a"}},
        {"caf\xc3\xa9.png", {QString::fromUtf8("caf\xc3\xa9.png")}},
        {"", {}},
    };
    for (const auto& [text, lines] : cases) {
        Update(text);
        EXPECT_EQ(MemoLines(), lines) << "text: " << text;
    }
    EXPECT_TRUE(form->updatesEnabled());
    EXPECT_TRUE(form->Memo1->updatesEnabled());
    EXPECT_FALSE(form->StartSlideShowButton->isEnabled());
    EXPECT_TRUE(form->StopSlideShowButton->isEnabled());
    EXPECT_TRUE(form->RotateCWButton->isEnabled());  // the rotate buttons are not touched
    EXPECT_TRUE(errors.empty());
}

TEST_F(StatusFeedbackTest, SettingsComeBackFieldByField)
{
    CountUpdates();
    struct Case {
        std::string Text;
        Settings Expected;
    };
    // Each case starts from what the one before it left.
    const Case cases[] = {
        {"True:false:TRUE:False:false:True", {true, false, true, false, false, true}},
        {"0:1:0:1:0:0", {false, false, false, true, false, false}},           // the last true order wins
        {"1:0:0:0:0:0", {true, false, false, false, false, false}},           // no order selected at all
        {"-1:0.0:0:0:1e3:0:junk", {true, false, false, false, true, false}},  // a seventh item changes nothing
        {"0:1:0:0:0:1", {false, true, false, false, false, true}},
        {"1:0:1", {true, false, true, false, false, true}},              // three items: fields 3 to 5 keep their state
        {"0:0:0:maybe:1:0", {false, false, false, false, false, true}},  // stops at the bad field 3
        {"1::0:0:0:0", {true, false, false, false, false, true}},        // an empty field is no Boolean text
        {"", {true, false, false, false, false, true}},
    };
    int step = 0;
    for (const Case& c : cases) {
        Update("step" + std::to_string(++step), c.Text);
        EXPECT_EQ(Targets(), c.Expected) << "settings: " << c.Text;
    }
    // The flag changed without the toggle's text, and nothing went back.
    EXPECT_EQ(form->ToggleFullScreenButton->text(), "F&ull Screen View");
    EXPECT_TRUE(viewer_->ActionsRun().empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(StatusFeedbackTest, UserCanStillPickAnOrderAfterAllWereCleared)
{
    CountUpdates();
    Update("a", "1:0:0:0:0:0");
    Press(form->ShuffleRadioButton);
    Press(form->TurnRadioButton);
    EXPECT_TRUE(form->TurnRadioButton->isChecked());
    EXPECT_FALSE(form->ShuffleRadioButton->isChecked());  // the group is exclusive again
    EXPECT_EQ(viewer_->ActionsRun(), (std::vector<std::string>{"ShuffleChangeSet2", "TurnChangeSet2"}));
}

TEST_F(StatusFeedbackTest, WithoutTheSettingsResourceOnlyTheListAndSlideShowChange)
{
    CountUpdates();
    Update("a", "1:1:0:0:0:0");
    const Settings before = Targets();
    // Stopped, so that the update has to show the slide show again; the
    // viewer answers Stop as not run, so no update of its own follows.
    viewer_->SetActionAnswer("StopShow", false);
    Press(form->StopSlideShowButton);
    ASSERT_TRUE(WaitUntil([&] { return form->StartSlideShowButton->isEnabled(); }, 5000));
    viewer_->SetPublishing(kSettings, false);
    Update("x:y");  // the settings fetch fails
    EXPECT_EQ(MemoLines(), (QStringList{"x", "y"}));
    EXPECT_EQ(Targets(), before);
    EXPECT_FALSE(form->StartSlideShowButton->isEnabled());
    EXPECT_TRUE(form->StopSlideShowButton->isEnabled());
    EXPECT_FALSE(form->RotateCWButton->isEnabled());  // off since Stop
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(StatusFeedbackTest, ALineBreakInsideAQuotedItemKeepsItOneLine)
{
    CountUpdates();
    Update("\"two\r\nlines\":\"line\nfeed\":\"carriage\rreturn\":last");
    const QTextDocument* document = form->Memo1->document();
    ASSERT_EQ(document->blockCount(), 4) << form->Memo1->toPlainText().toStdString();
    const QChar lineBreak(QChar::LineSeparator);
    const QString lines[] = {QString("two") + lineBreak + "lines", QString("line") + lineBreak + "feed",
                             QString("carriage") + lineBreak + "return", "last"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(document->findBlockByNumber(i).text(), lines[i]) << "line " << i;
}

// The settings' numbers are read with the decimal separator of the user's
// locale. ctest runs this once more under a locale with a decimal comma
// (TAVLORE_TEST_DECIMAL_POINT names the separator that run expects).
TEST_F(StatusFeedbackTest, SettingsNumbersTakeTheSystemLocalesDecimalSeparator)
{
    const QString separator = QLocale::system().decimalPoint();
    if (const char* expected = std::getenv("TAVLORE_TEST_DECIMAL_POINT")) {
        ASSERT_EQ(separator.toStdString(), expected) << "the system locale did not reach Qt";
    }
    const std::string own = separator.toStdString();
    const std::string other = own == "," ? "." : ",";
    CountUpdates();
    // Zero and a half with the locale's separator; the other separator
    // makes field 3 no number, which stops the settings there.
    Update("a", "0" + own + "5:0" + own + "0:1:0" + other + "5:1:1");
    EXPECT_EQ(Targets(), (Settings{true, false, true, false, false, false}));
}

TEST_F(StatusFeedbackTest, UpdatesAreHandledWhateverTheLabelReads)
{
    CountUpdates();
    form->CheckConnectionTimer->stop();
    form->ConnectionStatusLabel->setText("Disconnected");
    Update("still:shown", "0:0:0:0:1:1");
    EXPECT_EQ(MemoLines(), (QStringList{"still", "shown"}));
    EXPECT_EQ(Targets(), (Settings{false, false, false, false, true, true}));
}

TEST_F(StatusFeedbackTest, AResourceSentToTheRemoteIsAcceptedAndChangesNothing)
{
    const QString memo = form->Memo1->toPlainText();
    const Settings before = Targets();
    const bool startEnabled = form->StartSlideShowButton->isEnabled();  // the first list showed the slide show
    bool accepted = false;
    auto handler = form->Controller->TetheringAppProfile1->OnAcceptResource;
    form->Controller->TetheringAppProfile1->OnAcceptResource = [&](TObject* sender, const std::string& id,
                                                                   tether::TCustomRemoteItem* item, bool& accept) {
        accept = false;
        handler(sender, id, item, accept);
        accepted = accept;
    };
    const tether::TTetheringProfileInfo remote = viewer_->Manager().RemoteProfiles()[0];
    // From another thread: the window's events need the main thread, which waits below.
    auto sent = std::async(std::launch::async, [&] {
        return viewer_->Profile().Connect(remote) && viewer_->Profile().SendString(remote, "note", "hi");
    });
    ASSERT_TRUE(WaitUntil([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(sent.get());
    EXPECT_TRUE(WaitUntil([&] { return accepted; }));  // the offer is raised after the reply
    EXPECT_EQ(form->Memo1->toPlainText(), memo);
    EXPECT_EQ(Targets(), before);
    EXPECT_EQ(form->StartSlideShowButton->isEnabled(), startEnabled);
}

}  // namespace
}  // namespace tavlore::test
