// A picture picker over the photo library: a screen listing the library's pictures, newest
// first, with a small preview and their album's title. Touching one ends the picker with the
// picture; Cancel ends it with nothing. Presented modally inside a navigation controller (make()).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Image.h"
#include "kit/PhotoLibrary.h"
#include "kit/TableView.h"
#include "kit/ViewController.h"

namespace kit {

class ImagePicker : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    // The picture, or nothing when cancelled or unreadable. Called once, after the picker is
    // taken down.
    using Picked = std::function<void(std::optional<Image> image)>;

    // Whether the library can be offered: access is not refused.
    static bool isSourceTypeAvailable(const PhotoLibrary& library);
    static std::shared_ptr<ViewController> make(PhotoLibrary& library, Picked picked);

    ImagePicker(PhotoLibrary& library, Picked picked);
    std::string_view className() const override { return "ImagePicker"; }

    void loadView() override;
    // The pictures offered (image assets of every album, newest first, each once).
    const std::vector<PhotoAsset>& assets() const { return assets_; }
    void reload();
    void selectRow(int row);
    void cancel();

    int numberOfRows(TableView&, int) override { return int(assets_.size()); }
    std::shared_ptr<TableViewCell> cellForRow(TableView& table, IndexPath indexPath) override;
    void didSelectRow(TableView& table, IndexPath indexPath) override { selectRow(indexPath.row); }

private:
    void finish(std::optional<Image> image);

    PhotoLibrary& library_;
    Picked picked_;
    std::vector<PhotoAsset> assets_;
    std::vector<std::string> albumTitles_;  // per asset
    std::shared_ptr<TableView> table_;
    bool finished_ = false;
};

// Finds QR codes in a picture (zbar, on its grey levels). The texts, in the order found.
std::vector<std::string> detectQRCodes(const Image& image);

}  // namespace kit
