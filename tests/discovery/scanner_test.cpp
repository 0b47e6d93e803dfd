// The QR-code scanner fed a clip made from qrencode's picture with ffmpeg, standing in for the
// camera: one text, once, then the scanner goes; no camera, Manual and Cancel; window sizes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "compat/Clock.h"
#include "discovery/TRCRecordRegisterViewController.h"
#include "kit/RunLoop.h"
#include "kit/View.h"
#include "kit/Window.h"

namespace fs = std::filesystem;

namespace {

// Returns what the command writes to its standard output, read through a pipe until it closes. A
// failed popen gives empty text and the exit status is dropped, so a caller sees a failing command
// as output that does not match.
std::string output(const std::string& command) {
    std::string out;
    FILE* f = popen(command.c_str(), "r");
    if (!f) return out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    pclose(f);
    return out;
}

// Counts each callback and keeps the sequence of text, removal and manual calls, since the tests
// check which comes first. The album callback is counted but left out of the sequence.
struct Recorder : QRScannerDelegate {
    std::vector<std::string> texts;
    int removed = 0, manual = 0, album = 0;
    std::vector<std::string> order;
    void scanDecodeString(const std::string& text) override {
        texts.push_back(text);
        order.push_back("text");
    }
    void scanViewRemoved() override {
        ++removed;
        order.push_back("removed");
    }
    void scanQRCodeToManual() override {
        ++manual;
        order.push_back("manual");
    }
    void scanDisplayImagePicker() override { ++album; }
};

class Scanner : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's clips.
        dir = fs::temp_directory_path() / ("vm-qr-" + std::to_string(getpid()));
        fs::create_directories(dir);
        window = kit::make<kit::Window>(kit::Rect{0, 0, 375, 667});
        root = kit::make<kit::View>(window->bounds());
        window->addSubview(root);
    }
    void TearDown() override {
        // The fixture gives up its scanner before the loop turns, so work still queued on the main
        // loop runs out here, over at least 250 ms (50 turns of 5 ms), and not inside the next
        // test.
        scanner.reset();
        for (int i = 0; i < 50; ++i) {
            kit::RunLoop::main().runUntilIdle();
            usleep(5000);
        }
        // With an error code passed in, a failed removal does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A clip of `seconds` showing `text` as a QR code (or a blank picture for an empty text).
    std::string clip(const std::string& text, double seconds = 3) {
        const std::string png = (dir / "code.png").string(), mp4 = (dir / "clip.mp4").string();
        if (text.empty()) {
            EXPECT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=white:size=320x240:rate=10 -t " +
                                   std::to_string(seconds) + " -pix_fmt yuv420p " + mp4)
                                      .c_str()),
                      0);
            return mp4;
        }
        // The single quotes keep the shell from acting on the & in the text, so the text itself
        // must hold no single quote.
        EXPECT_EQ(std::system(("qrencode -s 6 -m 4 -o " + png + " '" + text + "'").c_str()), 0);
        // Reading the picture back with a second decoder tells a bad picture from a bad scanner.
        // zbarimg ends the text with a newline, hence the one added here.
        EXPECT_EQ(output("zbarimg --raw -q " + png + " 2>/dev/null"), text + "\n") << "zbarimg agrees on the picture";
        // The still picture is looped at 10 frames a second and centred on a white 640x480 frame,
        // so it must not be larger than that.
        EXPECT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -loop 1 -framerate 10 -i " + png + " -t " +
                               std::to_string(seconds) +
                               " -vf 'pad=640:480:(ow-iw)/2:(oh-ih)/2:white,format=yuv420p' -c:v libx264 " + mp4)
                                  .c_str()),
                  0);
        return mp4;
    }
    // Source and button flag are set after construction, so a test has to call showOnView
    // afterwards for them to count. A second call replaces the fixture's scanner, while the
    // earlier one lives as long as the test holds it.
    std::shared_ptr<TRCRecordRegisterViewController> make(const std::string& source, bool manual = false) {
        scanner = kit::make<TRCRecordRegisterViewController>(window->bounds(), delegate);
        scanner->cameraSource = source;
        scanner->bShowManualButton = manual;
        return scanner;
    }
    // Runs the main loop until `done` holds (at most `limit` of real time).
    template <class F> bool pumpUntil(F done, std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            kit::RunLoop::main().runUntilIdle();
            usleep(10000);
        }
        kit::RunLoop::main().runUntilIdle();
        return done();
    }

    fs::path dir;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::View> root;
    std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
    std::shared_ptr<TRCRecordRegisterViewController> scanner;
};

TEST_F(Scanner, ClipDeliversTheExactTextOnceThenGoes) {
    const std::string text = "MAC=00:11:22:aa:bb:cc&ID=vm-0042&name=Gate camera";
    auto s = make(clip(text));
    s->showOnView(root.get());
    EXPECT_TRUE(s->hasSession());
    EXPECT_EQ(s->view()->superview(), root.get());
    const kit::Rect w = s->scanView()->rcTransparent();
    EXPECT_EQ(w.size.width, 320);
    // A 375-point screen gets a 320-point window, which leaves 27.5 points on either side.
    EXPECT_EQ(w.origin.x, (375 - 320) / 2.0);
    EXPECT_EQ(s->scanView()->mask()->fillRule, kit::FillRule::EvenOdd);
    ASSERT_TRUE(pumpUntil([&] { return delegate->removed > 0; }));
    ASSERT_EQ(delegate->texts.size(), 1u);
    EXPECT_EQ(delegate->texts[0], text);
    EXPECT_EQ(delegate->order, (std::vector<std::string>{"text", "removed"}));
    EXPECT_EQ(s->view()->superview(), nullptr);
    EXPECT_FALSE(s->hasSession());
    // More frames of the same code deliver nothing more.
    pumpUntil([] { return false; }, std::chrono::seconds(1));
    // The condition above is never true, so a full second of loop turns has passed before this
    // count.
    EXPECT_EQ(delegate->texts.size(), 1u);
}

TEST_F(Scanner, WindowSideByScreen) {
    // The pairs 369/375 and 400/414 enclose the widths where the side steps up from 280 to 320 and
    // from 320 to 360. A pad has 420 at both widths.
    struct Case {
        bool pad;
        double width, side;
    } cases[] = {{false, 320, 280}, {false, 369, 280}, {false, 375, 320}, {false, 400, 320},
                 {false, 414, 360}, {true, 768, 420},  {true, 1024, 420}};
    for (const Case& c : cases)
        EXPECT_EQ(TRCRecordRegisterViewController::windowSide(c.pad, c.width), c.side) << c.width << " " << c.pad;
}

TEST_F(Scanner, NoCameraLeavesTheDarkViewUntilCancelled) {
    auto s = make((dir / "no-such-camera.mp4").string());
    s->showOnView(root.get());
    EXPECT_FALSE(s->hasSession());
    EXPECT_FALSE(s->cancelButton()) << "no buttons without a camera";
    EXPECT_EQ(s->view()->superview(), root.get());
    // There is no session here, yet cancelling a shown scanner still reports the removal.
    s->cancel();
    EXPECT_EQ(delegate->removed, 1);
    EXPECT_TRUE(delegate->texts.empty());
}

TEST_F(Scanner, ManualTellsTheOpenerFirstThenGoes) {
    auto s = make(clip(""), true);
    s->showOnView(root.get());
    ASSERT_TRUE(s->manualButton());
    // Taking 300 from 375 leaves 75 points: Cancel starts at 25, and Manual at 50 + 150 = 200.
    EXPECT_EQ(s->cancelButton()->frame().origin.x, (375 - 300) / 3.0);
    EXPECT_EQ(s->manualButton()->frame().origin.x, (375 - 300) * 2 / 3.0 + 150);
    s->manual();
    EXPECT_EQ(delegate->order, (std::vector<std::string>{"manual", "removed"}));
    EXPECT_TRUE(delegate->texts.empty());
}

TEST_F(Scanner, CancelStopsReadingAndACancelNotReadingDoesNothing) {
    // This scanner is made but not shown, which is what sets it apart from the one without a
    // camera, where cancel does report.
    auto idle = make(clip(""));
    idle->cancel();
    EXPECT_EQ(delegate->removed, 0) << "never shown, never reading";

    auto s = make(clip(""));
    // Set before showing, because the button's frame is checked right after. The expected top is
    // 667 - 150 = 517, against 567 without the flag.
    s->bPasswordReset = true;
    s->showOnView(root.get());
    EXPECT_EQ(s->cancelButton()->frame().origin.y, 667 - 150) << "50 points higher for a password reset";
    s->cancel();
    EXPECT_EQ(delegate->removed, 1);
    s->cancel();
    EXPECT_EQ(delegate->removed, 1);
}

}  // namespace
