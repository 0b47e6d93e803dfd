// The picture picker over a real photo library, and QR codes found in pictures: qrencode draws
// them, zbarimg reads the same files, and the picked pictures must read the same.
#include <gtest/gtest.h>

#include <future>

#include "kit/ImagePicker.h"
#include "kit/RunLoop.h"
#include "kit/TestClock.h"
#include "test_peers.h"

namespace {

namespace fs = std::filesystem;
using testpeers::readAll;
using testpeers::shell;
using testpeers::TempDir;

// Saves a picture and gives its identifier, or an empty text when the library refuses it. The wait
// blocks this thread without running the main loop, so it relies on the library calling back
// without that loop.
std::string savePicture(kit::PhotoLibrary& library, const fs::path& file, const std::string& album) {
    const std::string bytes = readAll(file);
    std::promise<std::string> done;
    library.saveImageData(std::vector<uint8_t>(bytes.begin(), bytes.end()), album,
                          [&](bool ok, const std::string&, const std::string& id) { done.set_value(ok ? id : ""); });
    return done.get_future().get();
}

// What zbarimg reads in the file, one text per line.
std::string zbarRead(const TempDir& dir, const fs::path& file) {
    // The same output file serves every call; the shell's redirection empties it before zbarimg
    // writes, so no earlier text is left over.
    const fs::path out = dir / "zbar.txt";
    shell("zbarimg -q --raw '" + file.string() + "' > '" + out.string() + "' 2>/dev/null");
    // zbarimg ends its output with a line break, and those belonging to the code's own text cannot
    // be told from it. All of them are dropped, so callers must strip the expected text likewise.
    std::string text = readAll(out);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(ImagePicker, PicturesOfTheLibraryReadAsZbarReadsThem) {
    kit::TestClock clock;
    TempDir dir;
    kit::PhotoLibrary library(dir / "Photos");
    std::promise<kit::PhotoAuthorizationStatus> answer;
    library.requestAuthorization([&](kit::PhotoAuthorizationStatus s) { answer.set_value(s); });
    ASSERT_EQ(answer.get_future().get(), kit::PhotoAuthorizationStatus::Authorized);
    ASSERT_TRUE(kit::ImagePicker::isSourceTypeAvailable(library));

    // Texts as the editor and the device labels write them; the last picture has no code.
    const std::vector<std::string> texts = {"Hall\n192.168.1.20\n80\nadmin\nsecret\n",
                                            "uuid=ABCD1234&port=9000&mac=0012AB34CD56", "Zoë ☂ 門"};
    std::vector<std::string> ids;
    for (size_t i = 0; i < texts.size(); ++i) {
        const fs::path png = dir / ("code" + std::to_string(i) + ".png");
        // The text goes to qrencode through a file, which spares line breaks and non-ASCII
        // characters any shell quoting.
        std::ofstream(dir / "text.txt", std::ios::binary) << texts[i];
        ASSERT_EQ(shell("qrencode -s 4 -o '" + png.string() + "' -r '" + (dir / "text.txt").string() + "'"), 0);
        // Cuts the final line breaks only: "Hall\n...secret\n" keeps its inner ones and loses the
        // last.
        EXPECT_EQ(zbarRead(dir, png), texts[i].substr(0, texts[i].find_last_not_of('\n') + 1)) << i;
        // The second picture goes into another album, so the count of four below shows that the
        // picker is not limited to one.
        ids.push_back(savePicture(library, png, i == 1 ? "Labels" : "Vistamoor"));
        ASSERT_FALSE(ids.back().empty());
    }
    kit::Image blank = kit::Image::blank(64, 64, 1, kit::Color::white());
    const auto blankPNG = blank.encodePNG();
    // The lambda writes the blank picture to a file and hands over its path. It becomes the fourth
    // identifier, index 3, which the loop below treats as the one without a code.
    ids.push_back(savePicture(library, [&] {
        const fs::path p = dir / "blank.png";
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(blankPNG.data()), std::streamsize(blankPNG.size()));
        return p;
    }(), "Vistamoor"));

    std::vector<std::optional<kit::Image>> picked;
    auto picker = kit::make<kit::ImagePicker>(library, [&](std::optional<kit::Image> image) { picked.push_back(image); });
    ASSERT_EQ(picker->assets().size(), 4u) << "every album's pictures";
    for (size_t row = 0; row < picker->assets().size(); ++row) {
        const std::string& id = picker->assets()[row].localIdentifier;
        // The picker's order is not assumed: the identifier leads back to the index of the text
        // that was drawn. An unknown identifier would give ids.size(), which the next assertion
        // stops before it is used as an index.
        const size_t which = size_t(std::find(ids.begin(), ids.end(), id) - ids.begin());
        ASSERT_LT(which, ids.size());
        const kit::Image image = kit::Image::load(library.pathOf(picker->assets()[row]).string());
        const std::vector<std::string> codes = kit::detectQRCodes(image);
        if (which == 3) {
            EXPECT_TRUE(codes.empty());
            continue;
        }
        ASSERT_EQ(codes.size(), 1u) << which;
        // zbar keeps the text as encoded, final line break included.
        EXPECT_EQ(codes[0], texts[which]) << which;
    }

    // Touching a row ends the picker once with that picture; cancelling gives nothing.
    picker->selectRow(0);
    // The first touch has ended the picker, so this row and the cancel after it must add nothing
    // to picked.
    picker->selectRow(1);
    picker->cancel();
    kit::RunLoop::main().runUntilIdle();
    ASSERT_EQ(picked.size(), 1u);
    ASSERT_TRUE(picked[0].has_value());
    auto cancelled = kit::make<kit::ImagePicker>(library, [&](std::optional<kit::Image> image) { picked.push_back(image); });
    // A row out of range is no answer, so the picker is still open and the cancel gives the one
    // empty result.
    cancelled->selectRow(99);
    cancelled->cancel();
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_FALSE(picked[1].has_value());

    // The pictures are still in the library; the refused permission alone makes the source
    // unavailable.
    library.setAuthorizationStatus(kit::PhotoAuthorizationStatus::Denied);
    EXPECT_FALSE(kit::ImagePicker::isSourceTypeAvailable(library));
}

}  // namespace
