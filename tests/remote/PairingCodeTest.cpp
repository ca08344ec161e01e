// The remote without a configured pairing code: Connect asks for the viewer's
// code in a modal dialog, refuses short codes, stores the code readable by
// the user alone and links; a code the viewer refuses is asked for again.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "PairingCodeDialog.h"
#include "RemoteTestSupport.h"
#include "TetherTestSupport.h"

namespace tavlore::test {
namespace {

namespace fs = std::filesystem;

// Answers each pairing-code dialog that opens with the next entry: a code
// typed and OK pressed, or Cancel for none. Records what the dialog said.
class DialogAnswerer {
public:
    explicit DialogAnswerer(std::vector<std::optional<std::string>> entries) : entries_(std::move(entries))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(20);
    }

    int dialogsSeen = 0;
    std::vector<QString> problems;

private:
    void Tick()
    {
        auto* dialog = dynamic_cast<TPairingCodeDialog*>(QApplication::activeModalWidget());
        if (!dialog || entries_.empty())
            return;
        if (dialog != last_) {
            last_ = dialog;
            ++dialogsSeen;
        }
        EXPECT_EQ(dialog->windowTitle(), "Pairing code");
        const auto entry = entries_.front();
        entries_.erase(entries_.begin());
        auto* buttons = dialog->findChild<QDialogButtonBox*>("PairingCodeButtons");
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

class PairingCodeTest : public RemoteFixture {
protected:
    void SetUp() override
    {
        fs::create_directories(dir_);
        setenv("TETHER_CONFIG", config_.c_str(), 1);
        RemoteFixture::SetUp();
        form->TetheringManager1->SetPassword("");  // as on a fresh installation
    }
    void TearDown() override
    {
        RemoteFixture::TearDown();
        unsetenv("TETHER_CONFIG");
        fs::remove_all(dir_);
    }

    std::string StoredCode() const
    {
        std::ifstream in(config_);
        std::string line, code;
        while (std::getline(in, line))
            if (line.rfind("password = ", 0) == 0)
                code = line.substr(11);
        return code;
    }

    const fs::path dir_ = fs::temp_directory_path() / ("tavlore-pairing-test-" + std::to_string(::getpid()));
    const std::string config_ = (dir_ / "tether.conf").string();
};

TEST_F(PairingCodeTest, FirstConnectAsksRefusesShortCodesStoresTheCodeAndLinks)
{
    viewer::SampleViewer& viewer = StartViewer();
    {
        DialogAnswerer answers({std::nullopt});
        form->ConnectButton->click();
        EXPECT_EQ(answers.dialogsSeen, 1);
    }
    EXPECT_FALSE(form->CheckConnectionTimer->isActive());  // cancelled: no search
    EXPECT_FALSE(fs::exists(config_));

    DialogAnswerer answers({"short", kTestPassword});
    ASSERT_TRUE(ConnectTo(viewer));
    EXPECT_EQ(answers.dialogsSeen, 1);
    ASSERT_EQ(answers.problems.size(), 1u);
    EXPECT_EQ(answers.problems[0], "The pairing code must have at least 8 characters.");
    EXPECT_EQ(StoredCode(), kTestPassword);
    struct stat info {};
    ASSERT_EQ(::stat(config_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    ASSERT_TRUE(ConnectTo(viewer, 2));  // known now: not asked again
    EXPECT_EQ(answers.dialogsSeen, 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(PairingCodeTest, CodeTheViewerRefusesIsAskedForAgainAtTheNextConnect)
{
    std::atomic<int> authErrors{0};
    viewer::SampleViewer& viewer = StartViewer([&](viewer::SampleViewerOptions& options) {
        options.Log = [&](const std::string& line) { authErrors += line.rfind("auth-error ", 0) == 0 ? 1 : 0; };
    });
    DialogAnswerer answers({"WrongCode12", kTestPassword});
    form->ConnectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return authErrors > 0; }));
    QTest::qWait(200);  // the remote's own authentication error arrives too
    EXPECT_EQ(viewer.Pairings(), 0);

    ASSERT_TRUE(ConnectTo(viewer));
    EXPECT_EQ(answers.dialogsSeen, 2);
    EXPECT_EQ(StoredCode(), kTestPassword);
}

}  // namespace
}  // namespace tavlore::test
