// Handing files on: the open-in menu copies into the outbox and reports to its delegate; the mail
// composer writes a MIME file that Python's mail parser reads back to the same subject, body and
// attachment bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "kit/AlertController.h"
#include "kit/DocumentInteraction.h"
#include "kit/MailComposer.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "kit/Screen.h"
#include "kit/TestClock.h"
#include "kit/Window.h"
#include "test_peers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testpeers::readAll;
using testpeers::shell;
using testpeers::TempDir;

// Keeps the delegate calls as strings in arrival order, so one vector comparison proves both which
// calls came and their sequence. The two sending calls add the application name, as in "begin
// Outbox".
struct Recorder : kit::DocumentInteraction::Delegate {
    std::vector<std::string> calls;
    void willPresentOpenInMenu(kit::DocumentInteraction&) override { calls.push_back("present"); }
    void didDismissOpenInMenu(kit::DocumentInteraction&) override { calls.push_back("dismiss"); }
    void willBeginSendingToApplication(kit::DocumentInteraction&, const std::string& app) override {
        calls.push_back("begin " + app);
    }
    void didEndSendingToApplication(kit::DocumentInteraction&, const std::string& app) override {
        calls.push_back("end " + app);
    }
    void noApplicationToOpen(kit::DocumentInteraction&) override { calls.push_back("none"); }
};

// Puts a phone-sized main screen, a key window with a navigation controller and a private outbox
// in place for the tests under both alias names. Members initialise in declaration order: nav
// needs screen, and saved must read the screen facts before the constructor body configures the
// phone.
struct SharingFixture : ::testing::Test {
    kit::TestClock clock;
    TempDir dir;
    std::shared_ptr<kit::ViewController> screen = std::make_shared<kit::ViewController>();
    std::shared_ptr<kit::NavigationController> nav = std::make_shared<kit::NavigationController>(screen);
    std::shared_ptr<kit::Window> window = kit::make<kit::Window>();
    kit::ScreenFacts saved = kit::Screen::main().facts();
    SharingFixture() {
        kit::Screen::main().configure(kit::phoneScreen());
        window->setFrame(kit::Screen::main().bounds());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        kit::DocumentInteraction::setOutboxFolder(dir / "Outbox");
        std::ofstream(dir / "book.xml") << "<book/>";
    }
    // The outbox setting and the main screen outlive the fixture, so both are put back here. The
    // body runs before the members go, so the setting is cleared before dir removes the folder.
    ~SharingFixture() override {
        kit::DocumentInteraction::setOutboxFolder({});
        kit::Screen::main().configure(saved);
    }
    // Moves the program clock rather than waiting in real time, so that work due within a second
    // is done before the test looks.
    void settle() { clock.advance(1s); }
};

using DocumentInteractionTest = SharingFixture;

// Takes one interaction object through two hand-overs, a cancel and a dismissal by its owner. The
// recorded calls are emptied between stages, so each expected list covers its own stage alone.
TEST_F(DocumentInteractionTest, OutboxTakesACopyAndCancelHandsNothing) {
    Recorder rec;
    auto open = kit::DocumentInteraction::interactionWithURL("file://" + (dir / "book.xml").string());
    open->delegate = &rec;
    ASSERT_TRUE(open->presentOpenInMenu({0, 0, 10, 10}, *screen->view(), false));
    settle();
    EXPECT_TRUE(open->isMenuVisible());
    EXPECT_EQ(nav->presentedViewController(), open->menu());
    // The refused call also reaches the delegate: it is the "none" between "present" and "begin
    // Outbox" in the list below.
    EXPECT_FALSE(open->presentOpenInMenu({0, 0, 10, 10}, *screen->view(), false)) << "one menu at a time";
    ASSERT_TRUE(open->menu()->chooseAction("Outbox"));
    settle();
    EXPECT_FALSE(open->isMenuVisible());
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"present", "none", "begin Outbox", "end Outbox", "dismiss"}));
    EXPECT_EQ(readAll(dir / "Outbox" / "book.xml"), "<book/>");

    // A second hand-over keeps the first copy; cancelling hands nothing over.
    rec.calls.clear();
    ASSERT_TRUE(open->presentOpenInMenu({}, *screen->view(), false));
    // The choice is made without settling first, so it has to work as soon as the menu call has
    // returned.
    ASSERT_TRUE(open->menu()->chooseAction("Outbox"));
    settle();
    // The number goes before the extension, so the second copy is still an .xml file.
    EXPECT_TRUE(fs::exists(dir / "Outbox" / "book (2).xml"));
    ASSERT_TRUE(open->presentOpenInMenu({}, *screen->view(), false));
    ASSERT_TRUE(open->menu()->chooseAction("Cancel"));
    settle();
    // Two rounds are in this list: the hand-over gives four calls, the cancel just "present" and
    // "dismiss".
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"present", "begin Outbox", "end Outbox", "dismiss", "present",
                                                   "dismiss"}));

    // Taken down by its owner: dismissed, nothing handed over.
    rec.calls.clear();
    ASSERT_TRUE(open->presentOpenInMenu({}, *screen->view(), false));
    open->dismissMenu(false);
    settle();
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"present", "dismiss"}));
    open->dismissMenu(false);
    EXPECT_EQ(rec.calls.size(), 2u) << "nothing up, nothing told";
}

// Three causes of refusal, each returning false and telling the delegate "none" with no "present"
// before it.
TEST_F(DocumentInteractionTest, NoMenuWithoutFileScreenOrOutbox) {
    Recorder rec;
    auto missing = kit::DocumentInteraction::interactionWithURL((dir / "gone.xml").string());
    missing->delegate = &rec;
    EXPECT_FALSE(missing->presentOpenInMenu({}, *screen->view(), false));
    // This view is never added to the window. The file used with it exists, so the view alone can
    // cause the refusal.
    auto offScreen = kit::make<kit::View>(kit::Rect{0, 0, 10, 10});
    auto file = kit::DocumentInteraction::interactionWithURL((dir / "book.xml").string());
    file->delegate = &rec;
    EXPECT_FALSE(file->presentOpenInMenu({}, *offScreen, false));
    // A regular file at this path keeps a folder from being created there, whatever rights the
    // test runs with.
    std::ofstream(dir / "blocker") << "a file where the outbox should be";
    kit::DocumentInteraction::setOutboxFolder(dir / "blocker");
    EXPECT_FALSE(file->presentOpenInMenu({}, *screen->view(), false));
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"none", "none", "none"}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

using MailComposerTest = SharingFixture;

TEST_F(MailComposerTest, SendWritesAMessageAMailReaderUnderstands) {
    ASSERT_TRUE(kit::MailComposer::canSendMail());
    auto mail = kit::make<kit::MailComposer>();
    // CR and LF each become one space, hence the two spaces in the subject the script expects.
    // Kept as a line break, they would make the rest a Bcc header of its own.
    mail->setSubject("Adressbuch\r\nBcc: evil@example.com");
    mail->setToRecipients({"someone@example.com"});
    mail->setMessageBody("Grüße", false);
    std::string bytes;
    // 7 and 256 share no factor, so the first 256 steps give each byte value once, NUL, CR and LF
    // included: 0, 7, 14 up to 252, then 259 wraps to 3.
    for (int i = 0; i < 300; ++i) bytes += char(i * 7);
    // The quote would end a quoted name early. The script expects it dropped and the ü kept,
    // giving büch.xml.
    mail->addAttachmentData(bytes, "text/xml", "büch\".xml");
    std::vector<kit::MailComposer::Result> results;
    fs::path written;
    // The composer picks the file name itself, so the path is caught here for the checks and the
    // script.
    mail->didFinish = [&](kit::MailComposer&, kit::MailComposer::Result r, const fs::path& file) {
        results.push_back(r);
        written = file;
    };
    screen->present(kit::MailComposer::make(mail), false);
    settle();
    mail->send();
    mail->cancel();  // already finished
    settle();
    // A single entry shows that the cancel after send reported no second outcome.
    EXPECT_EQ(results, (std::vector<kit::MailComposer::Result>{kit::MailComposer::Result::Sent}));
    EXPECT_EQ(nav->presentedViewController(), nullptr) << "dismisses itself";
    ASSERT_EQ(written.parent_path(), dir / "Outbox");
    EXPECT_EQ(written.extension(), ".eml");
    // The script compares the decoded attachment with this file, written in binary so that no byte
    // is translated on the way.
    std::ofstream(dir / "attachment.bin", std::ios::binary) << bytes;

    const std::string script =
        "import sys, email, email.policy\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "assert m['Subject'] == 'Adressbuch  Bcc: evil@example.com', m['Subject']\n"
        "assert m['Bcc'] is None\n"
        "assert m['To'] == 'someone@example.com'\n"
        "parts = list(m.iter_parts())\n"
        "assert parts[0].get_content() == 'Grüße', parts[0].get_content()\n"
        "a = parts[1]\n"
        "assert a.get_filename() == 'büch.xml', a.get_filename()\n"
        "assert a.get_content_type() == 'text/xml'\n"
        "assert a.get_payload(decode=True) == open(sys.argv[2], 'rb').read()\n";
    std::ofstream(dir / "read.py") << script;
    // A failed assert ends Python with a non-zero status, which shell hands back, so 0 means the
    // whole script held. The single quotes keep a path with spaces in one argument.
    EXPECT_EQ(shell("/usr/bin/python3 '" + (dir / "read.py").string() + "' '" + written.string() + "' '" +
                    (dir / "attachment.bin").string() + "'"),
              0);
}

// The first outcome of a composer is final: a send after the cancel neither writes nor reports.
TEST_F(MailComposerTest, CancelWritesNothingAndAnUnwritableOutboxFails) {
    auto mail = kit::make<kit::MailComposer>();
    std::vector<kit::MailComposer::Result> results;
    mail->didFinish = [&](kit::MailComposer&, kit::MailComposer::Result r, const fs::path&) { results.push_back(r); };
    // A file that cannot be read is refused and adds no attachment, so entry 0 below is book.xml.
    EXPECT_FALSE(mail->addAttachmentFile(dir / "missing.xml", "text/xml", "missing.xml"));
    EXPECT_TRUE(mail->addAttachmentFile(dir / "book.xml", "text/xml", "book.xml"));
    EXPECT_EQ(mail->attachments().at(0).data, "<book/>");
    mail->cancel();
    mail->send();
    // Holds whether the folder was never made or is there but empty. The exists check comes first
    // because is_empty throws on a missing path.
    EXPECT_FALSE(fs::exists(dir / "Outbox") && !fs::is_empty(dir / "Outbox"));

    std::ofstream(dir / "blocker") << "x";
    kit::DocumentInteraction::setOutboxFolder(dir / "blocker");
    EXPECT_FALSE(kit::MailComposer::canSendMail());
    auto second = kit::make<kit::MailComposer>();
    // Both composers report into the same vector, so the final list has Cancelled from the first
    // and Failed from the second.
    second->didFinish = mail->didFinish;
    second->send();
    EXPECT_EQ(results, (std::vector<kit::MailComposer::Result>{kit::MailComposer::Result::Cancelled,
                                                                kit::MailComposer::Result::Failed}));
}

}  // namespace
