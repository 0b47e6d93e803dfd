/*
 * Lists the photo library's pictures in a table and hands the chosen one to a callback. reload()
 * gathers the assets and titles that the table's data source methods read by row. Touching a row
 * or Cancel leads to finish(), which takes the screen down and then reports the result. The QR
 * function at the end is separate: it turns a picture into grey levels for ImageDetector.
 */
#include "kit/ImagePicker.h"

#include <algorithm>
#include <set>

#include "compat/Log.h"
#include "kit/Bars.h"
#include "kit/CameraCapture.h"
#include "kit/Control.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"

namespace kit {

// Only the two refusing statuses count as unavailable; under any other status the picker is
// offered.
bool ImagePicker::isSourceTypeAvailable(const PhotoLibrary& library) {
    const PhotoAuthorizationStatus status = library.authorizationStatus();
    return status != PhotoAuthorizationStatus::Denied && status != PhotoAuthorizationStatus::Restricted;
}

std::shared_ptr<ViewController> ImagePicker::make(PhotoLibrary& library, Picked picked) {
    return std::make_shared<NavigationController>(kit::make<ImagePicker>(library, std::move(picked)));
}

// The list is filled before there is a view, which is why reload() checks for the table.
ImagePicker::ImagePicker(PhotoLibrary& library, Picked picked) : library_(library), picked_(std::move(picked)) {
    reload();
}

void ImagePicker::reload() {
    assets_.clear();
    albumTitles_.clear();
    // Asset and title are sorted as a pair, then split into two vectors that must stay the same
    // length and order. A picture in several albums is kept once, under the first album that lists
    // it.
    std::vector<std::pair<PhotoAsset, std::string>> found;
    std::set<std::string> seen;
    for (const PhotoAlbum& album : library_.albums())
        for (const PhotoAsset& asset : library_.assetsInAlbum(album.localIdentifier))
            if (asset.mediaType == PhotoMediaType::Image && seen.insert(asset.localIdentifier).second)
                found.emplace_back(asset, album.title);
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first.creationDate > b.first.creationDate; });
    for (auto& [asset, title] : found) {
        assets_.push_back(asset);
        albumTitles_.push_back(title);
    }
    if (table_) table_->reloadData();
}

void ImagePicker::loadView() {
    ViewController::loadView();
    table_ = kit::make<TableView>(view()->bounds());
    table_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    table_->setRowHeight(64);
    view()->addSubview(table_);
    auto self = std::static_pointer_cast<ImagePicker>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
    table_->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    navigationItem().setLeftBarButtonItem(BarButtonItem::withTitle(localized("Cancel"), BarButtonItem::Style::Plain,
                                                                   [this](BarButtonItem&) { cancel(); }));
    setTitle(localized("Photos"));
}

std::shared_ptr<TableViewCell> ImagePicker::cellForRow(TableView& table, IndexPath indexPath) {
    auto cell = table.dequeueReusableCell("picture");
    if (!cell) cell = kit::make<TableViewCell>(TableViewCell::Style::Subtitle, "picture");
    const size_t row = size_t(indexPath.row);
    // A negative row becomes a huge size_t, so this one test refuses it as well.
    if (row >= assets_.size()) return cell;
    const PhotoAsset& asset = assets_[row];
    cell->textLabel().setText(std::filesystem::path(asset.file).filename().string());
    cell->detailTextLabel().setText(albumTitles_[row]);
    Image preview = Image::load(library_.pathOf(asset).string());
    // An unreadable picture sets an empty image, so a reused cell does not keep its former
    // preview.
    cell->imageView().setImage(preview ? preview.scaled({56, 56}) : Image());
    return cell;
}

// A picture that fails to load is logged and ends the picker as Cancel does, with nothing.
void ImagePicker::selectRow(int row) {
    if (row < 0 || size_t(row) >= assets_.size()) return;
    std::string error;
    Image image = Image::load(library_.pathOf(assets_[size_t(row)]).string(), &error);
    if (!image) vm_log_error("ImagePicker: the picture cannot be read: %s", error.c_str());
    finish(image ? std::optional<Image>(std::move(image)) : std::nullopt);
}

void ImagePicker::cancel() { finish(std::nullopt); }

// The first call wins, and later ones return at once. The callback and the picture are moved into
// `done`, which does not refer to the picker and so can run after it is gone.
void ImagePicker::finish(std::optional<Image> image) {
    if (finished_) return;
    finished_ = true;
    auto picked = std::move(picked_);
    auto done = [picked, image = std::move(image)] {
        if (picked) picked(image);
    };
    // The navigation controller from make() is what was presented, so it is the one to dismiss. A
    // picker that was not presented reports directly.
    ViewController* shown = navigationController() ? static_cast<ViewController*>(navigationController()) : this;
    if (shown->presentingViewController())
        shown->dismiss(true, done);
    else
        done();
}

std::vector<std::string> detectQRCodes(const Image& image) {
    if (!image) return {};
    GrayFrame frame;
    frame.width = image.pixelWidth();
    frame.height = image.pixelHeight();
    frame.pixels.resize(size_t(frame.width) * size_t(frame.height));
    const std::vector<uint8_t> rgba = image.toRGBA();
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
        // Over white: a transparent picture reads as paper.
        const uint8_t* p = &rgba[i * 4];
        const double a = p[3] / 255.0;
        const double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        // Opaque black gives 0, fully transparent black 255, and black at alpha 128 gives 127.
        frame.pixels[i] = uint8_t(std::clamp(luma * a + 255.0 * (1 - a), 0.0, 255.0));
    }
    ImageDetector detector;
    return detector.detectQRCodes(frame);
}

}  // namespace kit
