// Pairing as a person does it, against sample viewers in process: the remote
// asks for the code shown on the viewer's screen once a search found the
// viewer, stores it keyed by that viewer only after the pairing succeeded,
// asks again at once when the viewer refuses it, says when no viewer was
// found, tries a viewer whose code it knows first, and after a refusal one
// more viewer and no more.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

#include "PairingCodeDialog.h"
#include "RemoteTestSupport.h"
#include "TetherTestSupport.h"
#include "tether/PairingCodeFile.h"

namespace tavlore::test {
namespace {

namespace fs = std::filesystem;

const QString kNoViewerFound =
    "No viewer was found on the network. Check that the viewer runs and that both are on the same network.";

// Answers each pairing-code dialog that opens with the next entry: a code
// typed and OK pressed, or Cancel for none. Records what each dialog said.
class DialogAnswerer {
public:
    explicit DialogAnswerer(std::vector<std::optional<std::string>> entries) : entries_(std::move(entries))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(20);
    }

    int dialogsSeen = 0;
    std::vector<QString> reasons;   // per dialog: the reason it was shown for ("" the first time)
    std::vector<QString> prompts;   // per dialog
    std::vector<QString> problems;  // what the dialog said of a code it did not take

private:
    void Tick()
    {
        auto* dialog = dynamic_cast<TPairingCodeDialog*>(QApplication::activeModalWidget());
        if (!dialog || entries_.empty())
            return;
        if (dialog != last_) {
            last_ = dialog;
            ++dialogsSeen;
            auto* reason = dialog->findChild<QLabel*>("PairingCodeReasonLabel");
            reasons.push_back(reason ? reason->accessibleName() : QString());
            prompts.push_back(dialog->findChild<QLabel*>("PairingCodePrompt")->text());
            // Every line of its texts shows: no label is lower than its
            // wrapped text needs.
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (label->isVisible()) {
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                        << label->objectName().toStdString();
                }
        }
        EXPECT_EQ(dialog->objectName(), "PairingCodeDialog");
        EXPECT_EQ(dialog->windowTitle(), "Pairing code");
        const auto entry = entries_.front();
        entries_.erase(entries_.begin());
        auto* buttons = dialog->findChild<QDialogButtonBox*>("PairingCodeButtons");
        EXPECT_EQ(buttons->button(QDialogButtonBox::Ok)->accessibleName(), "OK");
        EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->accessibleName(), "Cancel");
        if (!entry) {
            buttons->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        auto* edit = dialog->findChild<QLineEdit*>("PairingCodeEdit");
        EXPECT_EQ(edit->accessibleName(), "Pairing code");
        edit->setText(QString::fromStdString(*entry));
        buttons->button(QDialogButtonBox::Ok)->click();
        if (dialog->isVisible())
            problems.push_back(dialog->findChild<QLabel*>("PairingCodeProblemLabel")->text());
    }

    std::vector<std::optional<std::string>> entries_;
    QTimer timer_;
    QPointer<QObject> last_;  // null again once that dialog is gone
};

// As typed by a person: lower case, in two groups.
std::string AsTyped(const std::string& code)
{
    std::string typed = tether::FormatPairingCode(code);
    for (char& c : typed)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return typed;
}

// The remote on a fresh installation: no TETHER_PASSWORD for it, a config
// file of its own that does not exist yet.
class PairingCodeTest : public RemoteFixture {
protected:
    void SetUp() override
    {
        RemoteFixture::SetUp();
        UseConfig((dir_ / "home/tavlore/tether.conf").string());
    }
    void TearDown() override
    {
        RemoteFixture::TearDown();
        fs::remove_all(dir_);
    }

    void UseConfig(const std::string& path)
    {
        config_ = path;
        form->Controller->KnownCodes = std::make_unique<remote::ViewerCodes>(config_, "");
    }

    // A viewer with a code of its own; `authErrors` counts the proofs it refused.
    viewer::SampleViewer& StartViewerWithCode(const std::string& code, std::atomic<int>* authErrors = nullptr)
    {
        return StartViewer([&](viewer::ViewerOptions& options) {
            options.Settings.Password = code;
            if (authErrors)
                options.Log = [authErrors](const std::string& line) {
                    *authErrors += line.rfind("auth-error ", 0) == 0 ? 1 : 0;
                };
        });
    }

    std::map<std::string, std::string> Stored() const { return tether::ReadPairingCodeFile(config_).PairedViewers; }

    const fs::path dir_ = fs::temp_directory_path() / ("tavlore-pairing-test-" + std::to_string(::getpid()));
    std::string config_;
};

TEST_F(PairingCodeTest, FirstConnectAsksForTheCodeOnTheViewersScreenAndStoresItOnceItPaired)
{
    const std::string code = tether::GeneratePairingCode();
    viewer::SampleViewer& viewer = StartViewerWithCode(code);
    {
        DialogAnswerer answers({std::nullopt});
        form->ConnectButton->click();
        ASSERT_TRUE(WaitUntil([&] { return answers.dialogsSeen == 1; }));
        QTest::qWait(300);
        EXPECT_EQ(viewer.Pairings(), 0);  // cancelled: nothing sent
        ASSERT_EQ(answers.prompts.size(), 1u);
        EXPECT_TRUE(answers.prompts[0].contains("shows on its screen")) << answers.prompts[0].toStdString();
        EXPECT_TRUE(answers.prompts[0].contains("press P on the viewer or choose Pairing Code in its menu"))
            << answers.prompts[0].toStdString();
        EXPECT_FALSE(answers.prompts[0].contains("sample-viewer")) << answers.prompts[0].toStdString();
        EXPECT_EQ(answers.reasons[0], "");
    }
    EXPECT_FALSE(fs::exists(config_));

    DialogAnswerer answers({"ABCDE", "abcde-fghj0", AsTyped(code)});
    ASSERT_TRUE(ConnectTo(viewer));
    EXPECT_EQ(answers.dialogsSeen, 1);
    const std::vector<QString> problems{
        "A viewer's code has 10 characters, not 5.",
        "A viewer's code holds only the digits 2 to 9 and the letters A to Z without I, L and O, not '0'."};
    EXPECT_EQ(answers.problems, problems);
    const std::map<std::string, std::string> stored{{viewer.Manager().Identifier(), code}};
    EXPECT_EQ(Stored(), stored);
    struct stat info {};
    ASSERT_EQ(::stat(config_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(fs::path(config_).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ASSERT_TRUE(ConnectTo(viewer, 2));  // known now: not asked again
    EXPECT_EQ(answers.dialogsSeen, 1);

    // The next run reads it from the file.
    UseConfig(config_);
    ASSERT_TRUE(ConnectTo(viewer, 3));
    EXPECT_EQ(answers.dialogsSeen, 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(PairingCodeTest, RefusedCodeIsAskedForAgainAtOnceSayingSoAndIsNeverStored)
{
    const std::string code = tether::GeneratePairingCode();
    std::atomic<int> authErrors{0};
    viewer::SampleViewer& viewer = StartViewerWithCode(code, &authErrors);
    const std::string wrong = tether::GeneratePairingCode();
    DialogAnswerer answers({wrong, std::nullopt});
    form->ConnectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return answers.dialogsSeen == 2; }));
    EXPECT_EQ(authErrors, 1);
    EXPECT_EQ(viewer.Pairings(), 0);
    const std::vector<QString> reasons{"", "The viewer refused the pairing code."};
    EXPECT_EQ(answers.reasons, reasons);
    EXPECT_FALSE(fs::exists(config_));

    // A stored code that the viewer no longer takes is asked for again too,
    // and only the code that paired is stored.
    tether::StorePairedViewerCode(config_, viewer.Manager().Identifier(), wrong);
    UseConfig(config_);
    DialogAnswerer again({code});
    ASSERT_TRUE(ConnectTo(viewer));
    EXPECT_EQ(again.dialogsSeen, 1);
    EXPECT_EQ(again.reasons, std::vector<QString>{"The viewer refused the pairing code."});
    EXPECT_EQ(Stored().at(viewer.Manager().Identifier()), code);
    EXPECT_TRUE(errors.empty());
}

// After five wrong codes from one computer the viewer takes no code from
// it for a minute, and says so: the remote tells why and when to try again.
TEST_F(PairingCodeTest, AfterFiveWrongCodesTheRemoteSaysWhyAndWhenToTryAgain)
{
    std::atomic<int> authErrors{0};
    viewer::SampleViewer& viewer = StartViewerWithCode(tether::GeneratePairingCode(), &authErrors);
    std::vector<std::optional<std::string>> wrongCodes;
    for (int i = 0; i < 6; ++i)
        wrongCodes.push_back(tether::GeneratePairingCode());
    DialogAnswerer answers(wrongCodes);
    form->ConnectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }, 15000));
    EXPECT_EQ(authErrors, 5);
    EXPECT_EQ(answers.dialogsSeen, 6);
    const QRegularExpression told(
        QStringLiteral(R"(^The viewer "%1" takes no pairing code from this computer for now: too many wrong codes )"
                       R"(came from it\. Try again in (\d+) seconds\.$)")
            .arg(QString::fromStdString(viewer.Manager().Name())));
    const QRegularExpressionMatch match = told.match(errors[0]);
    ASSERT_TRUE(match.hasMatch()) << errors[0].toStdString();
    EXPECT_GE(match.captured(1).toInt(), 50);
    EXPECT_LE(match.captured(1).toInt(), 60);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(PairingCodeTest, SearchWithoutAViewerSaysSoInTheErrorBox)
{
    DialogAnswerer answers({});
    form->ConnectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }, 5000));
    EXPECT_EQ(errors, std::vector<QString>{kNoViewerFound});
    EXPECT_EQ(answers.dialogsSeen, 0);

    // A manager that is no viewer does not count as one.
    StartViewer([](viewer::ViewerOptions& options) { options.ManagerText = "some other program"; });
    form->ConnectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return errors.size() == 2; }, 5000));
    EXPECT_EQ(errors[1], kNoViewerFound);
}

TEST_F(PairingCodeTest, ViewerWhoseCodeIsKnownComesFirst)
{
    const std::string knownCode = tether::GeneratePairingCode();
    std::atomic<int> strangerErrors{0};
    viewer::SampleViewer& stranger = StartViewerWithCode(tether::GeneratePairingCode(), &strangerErrors);
    viewer::SampleViewer& known = StartViewerWithCode(knownCode);
    tether::StorePairedViewerCode(config_, known.Manager().Identifier(), knownCode);
    UseConfig(config_);

    DialogAnswerer answers({std::nullopt});
    for (int round = 1; round <= 3; ++round) {  // whichever answers first
        ASSERT_TRUE(ConnectTo(known, round)) << round;
        EXPECT_EQ(stranger.Pairings(), 0);
    }
    EXPECT_EQ(strangerErrors, 0);  // no proof went to the other viewer
    EXPECT_EQ(answers.dialogsSeen, 0);
}

TEST_F(PairingCodeTest, AfterARefusalOneMoreViewerIsTriedAndNoMore)
{
    // Three viewers, none of which takes the code entered: two get a proof,
    // then the user is asked at once.
    std::atomic<int> refused[3] = {0, 0, 0};
    for (auto& counter : refused)
        StartViewerWithCode(tether::GeneratePairingCode(), &counter);
    auto total = [&] { return refused[0] + refused[1] + refused[2]; };
    {
        DialogAnswerer answers({tether::GeneratePairingCode(), std::nullopt});
        form->ConnectButton->click();
        ASSERT_TRUE(WaitUntil([&] { return answers.dialogsSeen == 2; }));
        EXPECT_EQ(answers.reasons.back(), "The viewer refused the pairing code.");
        QTest::qWait(500);
        EXPECT_EQ(total(), 2);
        EXPECT_EQ(std::count(std::begin(refused), std::end(refused), 0), 1);
    }

    // Two viewers, the code entered is the second one's: whichever answered
    // first, the second is paired with one dialog.
    viewers.clear();
    const std::string code = tether::GeneratePairingCode();
    std::atomic<int> otherErrors{0};
    viewer::SampleViewer& other = StartViewerWithCode(tether::GeneratePairingCode(), &otherErrors);
    viewer::SampleViewer& wanted = StartViewerWithCode(code);
    DialogAnswerer answers({code});
    ASSERT_TRUE(ConnectTo(wanted));
    EXPECT_EQ(answers.dialogsSeen, 1);
    EXPECT_EQ(other.Pairings(), 0);
    EXPECT_LE(otherErrors, 1);
    EXPECT_EQ(Stored(), (std::map<std::string, std::string>{{wanted.Manager().Identifier(), code}}));
}

TEST_F(PairingCodeTest, CodeThatCannotBeStoredIsUsedForTheRunAndToldOnce)
{
    fs::create_directories(dir_);
    std::ofstream(dir_ / "not-a-folder") << "a file where the folder should be\n";
    UseConfig((dir_ / "not-a-folder/tether.conf").string());

    const std::string first = tether::GeneratePairingCode();
    viewer::SampleViewer& viewer = StartViewerWithCode(first);
    DialogAnswerer answers({AsTyped(first)});
    ASSERT_TRUE(ConnectTo(viewer));
    ASSERT_TRUE(WaitUntil([&] { return !errors.empty(); }, 3000));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].startsWith("The pairing code could not be saved: Cannot make the folder "))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("not-a-folder/tether.conf")) << errors[0].toStdString();

    ASSERT_TRUE(ConnectTo(viewer, 2));  // still known in this run
    EXPECT_EQ(answers.dialogsSeen, 1);

    // Another viewer's code that cannot be stored either is not told again.
    viewer.AnnounceShutdown();
    const std::string second = tether::GeneratePairingCode();
    viewer::SampleViewer& next = StartViewerWithCode(second);
    DialogAnswerer nextAnswers({second});
    ASSERT_TRUE(ConnectTo(next));
    EXPECT_EQ(nextAnswers.dialogsSeen, 1);
    QTest::qWait(300);
    EXPECT_EQ(errors.size(), 1u);
}

// A TCP port on loopback that takes connections and says nothing: it tells
// whether anyone connected to it.
class SilentListener {
public:
    SilentListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listening socket";
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    std::string Connection() const { return "127.0.0.1:" + std::to_string(port_); }
    bool Connected() const
    {
        pollfd entry{fd_, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1;
    }

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

TEST_F(PairingCodeTest, WhereAViewerProvedItsCodeIsStoredAndTriedFirstAtTheNextRun)
{
    const std::string code = tether::GeneratePairingCode();
    viewer::SampleViewer& viewer = StartViewerWithCode(code);
    const std::string id = viewer.Manager().Identifier();
    DialogAnswerer answers({AsTyped(code)});
    ASSERT_TRUE(ConnectTo(viewer));
    const auto proven = form->Controller->TetheringManager1->PairedAddresses();
    ASSERT_TRUE(proven.count(id));
    EXPECT_EQ(tether::ReadPairingCodeFile(config_).PairedAddresses, proven);

    // The next run gives the stored address to its manager, which tries it
    // first: a listener of ours stands there, and the pairing goes on to the
    // viewer's answer once that address stays silent.
    SilentListener storedPlace;
    tether::StorePairedViewerAddress(config_, id, storedPlace.Connection());
    form.reset();
    form = std::make_unique<TMainForm>();
    form->show();
    UseConfig(config_);
    ASSERT_TRUE(ConnectTo(viewer, 2));
    EXPECT_TRUE(storedPlace.Connected());
    EXPECT_EQ(answers.dialogsSeen, 1);
    EXPECT_EQ(tether::ReadPairingCodeFile(config_).PairedAddresses, proven);  // where it proved the code now
    EXPECT_TRUE(errors.empty());
}

TEST(ViewerCodes, KnownViewersComeFirstEachOnceAndOnlyViewers)
{
    const std::string viewerText = "viewer";
    auto info = [](const std::string& id, const std::string& text) {
        tether::TTetheringManagerInfo manager;
        manager.ManagerIdentifier = id;
        manager.ManagerText = text;
        return manager;
    };
    const std::string a = "{AAAAAAAA-0000-0000-0000-000000000000}";
    const std::string b = "{BBBBBBBB-0000-0000-0000-000000000000}";
    const std::string c = "{CCCCCCCC-0000-0000-0000-000000000000}";
    tether::TTetheringManagerInfoList managers;
    managers.Modify([&](std::vector<tether::TTetheringManagerInfo>& list) {
        list = {info(a, viewerText), info(b, "other"), info(c, viewerText), info(a, viewerText), info(b, viewerText)};
    });
    remote::ViewerCodes codes("", "");
    auto order = [&] {
        std::vector<std::string> ids;
        for (const auto& viewer : codes.ViewersToTry(managers, viewerText))
            ids.push_back(viewer.ManagerIdentifier);
        return ids;
    };
    EXPECT_EQ(order(), (std::vector<std::string>{a, c, b}));
    codes.Paired(b, tether::GeneratePairingCode());  // no file: not stored, known for the run
    EXPECT_EQ(order(), (std::vector<std::string>{b, a, c}));
    codes.Refused(b);
    EXPECT_EQ(order(), (std::vector<std::string>{a, c, b}));
    EXPECT_FALSE(codes.For(b));

    remote::ViewerCodes everyone("", "abcde-fghjk");
    EXPECT_EQ(everyone.For(a), "ABCDEFGHJK");
}

}  // namespace
}  // namespace tavlore::test
