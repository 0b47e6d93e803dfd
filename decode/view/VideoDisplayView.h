// One tile of the live video area: it draws the decoded picture of its channel record through a
// pair of bitmap contexts (or a hardware-decoded picture through the context its decoder hands
// it), and carries the channel title, a loading spinner, a status icon, the "rec" image, a JPEG
// preview and the tap that shows its channel alone. Main thread, except where said.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "decode/view/HardwareDecode.h"
#include "decode/view/VideoChannels.h"
#include "decode/view/VideoSeams.h"
#include "kit/Canvas.h"
#include "kit/View.h"

namespace kit {
class ActivityIndicator;
class ImageView;
class Label;
}

namespace decode {

class VideoView;

// Bitmap contexts over a record's two buffers, made once per buffer allocation. A context is
// looked up under the buffer's mutex and remade when the buffer's generation moved, so it never
// outlives the memory it draws into.
class PictureContexts {
public:
    // The context over `buffer` (index p), or null when the buffer has no size. The buffer
    // first moves off memory that a shown picture shares (makeWritable).
    kit::BitmapContext* contextFor(int p, PictureBuffer& buffer);
    void release();
    // Contexts made so far (for the allocation-free drawing benchmark).
    uint64_t contextsMade() const { return made_; }

private:
    std::unique_ptr<kit::BitmapContext> context_[2];
    uint64_t generation_[2] = {0, 0};
    uint64_t made_ = 0;
};

// Icon states of a tile.
enum TileIconStatus : int {
    kIconNone = 0,
    kIconLoginFailed = 1,
    kIconAudio = 2,
    kIconRecordSelect = 4,
    kIconLoggedOut = 16,
    kIconAddChannel = 32,
    kIconRemove = 64,
};

// Layer opacity of a tile showing an icon (1 for the add icon and no icon).
double tileOpacityForIcon(int iconStatus);

// How the phone draws a picture, alike in the area and in every tile, single or split: keeping
// its aspect, with black bars where it does not fill the box, unless in landscape the user chose
// to fill the screen (`landscapeRatio` NO).
kit::ContentMode pictureGravity(bool portrait, bool landscapeRatio);
// Where a picture of `picture`'s size lands in `box` by that rule.
kit::Rect drawnPictureRect(kit::Size picture, const kit::Rect& box, bool portrait, bool landscapeRatio);

// Aspect rule of a phone tile shown alone: the frame it takes for a W x H picture, or nothing
// when its aspect is within 0.01 of the picture's (or landscape fills the screen).
std::optional<kit::Rect> singleTileFrame(const kit::Rect& frame, int W, int H, bool portrait, bool keepRatio,
                                         double hWindow);

// Frame of a tile's title: 5 points in from the left at the bottom, moved clear of a notched
// phone's corner in landscape (orientation 3 or 4; 0 portrait).
struct TitlePlacementInput {
    kit::Rect tile;  // the tile's frame
    bool notchedPhone = false;
    int orientation = 0;
    bool landscapeRatio = false;
    double statusBarHeight = 20;
    double screenHeight = 0;
};
kit::Rect titleFrame(const TitlePlacementInput& in);

// A tap that ends within 20 points of where it began in both directions.
bool isTapToSingleView(kit::Point begin, kit::Point end);

class VideoDisplayView : public kit::View {
public:
    // `parent` owns the tile and outlives it.
    VideoDisplayView(const kit::Rect& frame, VideoView* parent, int grpIndex);
    ~VideoDisplayView() override;

    // Draws buffer p (or, in hardware mode, hwContext) into the layer. Called by the area with
    // its lock and the buffer's mutex held. Answers the picture when the zoom view is to show it.
    std::optional<kit::Image> UpdateView(int p, PictureBuffer* buffer);
    void ReleaseBmpContext() { contexts_.release(); }
    const PictureContexts& contexts() const { return contexts_; }

    void setTitle(const char* title);
    void setTitle2(const std::string& title);
    std::optional<std::string> getTitle() const;
    void showTitle();
    void hideTitle();
    void placeTitle();
    const kit::Label& titleLabel() const { return *lbTitle_; }

    void animateSwitchTitle(bool hide);

    void setIconView(int state);
    void resetIconView();
    int getIconStatus() const { return iconStatus_; }
    kit::ImageView* iconView() const { return iconView_.get(); }
    // Tablet, add icon only: its natural size (large) or half of it, centred in the tile.
    void setIconViewSize(bool large);
    void updateIconViewPos();
    void resetRecordIcon();
    // Always NO: no operation marks a tile selected.
    bool getSelectViewStatus() const { return false; }

    void showActivityIndicator(bool show);
    bool showLoading() const { return showLoading_; }
    void resetActivityPos();
    void showRecImageView(bool show);
    // The record blink: shows or hides the "rec" image of a tile whose recording it marks.
    void switchRecImageOnTimer(bool visible);
    const kit::ImageView& recImage() const { return *imgRecStatus_; }

    // Moves the tile to `target` over 0.5 s; nothing is drawn meanwhile.
    void animationViewPos3(const kit::Rect& target);
    void animationFinished();

    // Tablet: the tile's record inside its tablet tile.
    void setSubCHInfo(_tagVIDEOCHANNELS* record);
    _tagVIDEOCHANNELS& record() const;

    void UpdateJpegView(const std::string* path);
    // Shows the picture of a file (a channel's last preview), filling the tile.
    void ShowJpegView(const std::string& path);
    void setLayerGravity();
    void resetViewLayer();

    // Hardware decoding of this tile's channel (made when the setting is on when built).
    HardwareDecode* getHWDecoder() const { return hwDecoder_.get(); }
    int getHWDecodeFrames() const;
    bool getHWDecodeFailStatus() const;
    void resetHWDecodeResource();
    void setParentViewForDecoder(std::weak_ptr<VideoViewControllerLink> live);

    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesMoved(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;

    const int grpIndex;
    std::atomic<int> skipCount{0};
    std::atomic<bool> drawQueued{false};  // a drawing of this tile is posted and has not run
    std::atomic<bool> bHwDecode{false};
    kit::BitmapContext* hwContext = nullptr;  // valid only while the decoder draws through the area
    bool bShowJpeg = false;
    std::string jpegFileUrl;
    bool bAnimation = false;
    bool bBlackDraw = false;
    bool bSkipRemove = false;
    bool needShowLoading = false;
    float iRecLeftTime = 0;
    bool bRotateHandle = false;   // kept for the area
    bool bResetContext = false;   // kept for the tablet tile
    kit::Rect rcFrame, rectFrame;  // kept for the layouts

private:
    // Touches by icon state.
    void touchRecordSelect(const kit::TouchSet& touches);
    void touchRemove(const kit::TouchSet& touches);
    void touchPadAudio();
    // Passes a touch on: to the live view while the tiles page by scrolling, else up the chain.
    void passOn(int phase, const kit::TouchSet& touches, const kit::Event& event);
    bool keepsTouches() const;
    bool tabletSingleView(const VideoViewControllerLink* live) const;
    // The phone's picture gravity for the area's orientation and ratio choice.
    kit::ContentMode phoneGravity() const;
    std::shared_ptr<const DeviceEntry> tileEntry(const VideoViewControllerLink& live) const;

    VideoView* parent_;
    PictureContexts contexts_;
    _tagVIDEOCHANNELS* pSubCHInfo_ = nullptr;
    std::shared_ptr<kit::Label> lbTitle_;
    bool titled_ = false;
    std::shared_ptr<kit::ActivityIndicator> activityView_;
    bool showLoading_ = false, loadingShowed_ = false;
    std::shared_ptr<kit::ImageView> iconView_;
    int iconStatus_ = 0;
    bool layerDimmed_ = false;
    kit::Size sizeIconNormal_;
    std::shared_ptr<kit::ImageView> imgRecStatus_;
    bool showRecStatus_ = false;
    std::unique_ptr<HardwareDecodeDisplay> display_;
    std::unique_ptr<HardwareDecode> hwDecoder_;
    bool bDvrCmdBegin_ = false;
    kit::Point touchBeginPt_;
};

}  // namespace decode
