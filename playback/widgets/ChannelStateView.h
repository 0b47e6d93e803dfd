// One cell of the channel grid: empty or attached to a channel, showing that channel's tile and
// an audio icon, with three overlays for the grid's editing modes (add, delete, audio). The
// state number 0..5 decides which overlay shows and whether the cell takes taps. Clicks travel
// up through typed parent links to the grid.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kit/Gesture.h"
#include "kit/View.h"
#include "playback/widgets/ChannelView.h"
#include "playback/widgets/Customized.h"

class ChannelStateView;
class ChannelAudioSelectView;

// The grid as its cells reach it (ChannelDynamicalView implements it).
class ChannelCellGrid {
public:
    virtual ~ChannelCellGrid() = default;
    // The grid's own view: taps reach the grid only from cells it holds.
    virtual kit::View* gridView() = 0;
    virtual int channelSwitchType() const = 0;
    // A title for channel `ch`, replacing "CH%d", or none.
    virtual std::optional<std::string> chStringFromChNum(int ch) { return std::nullopt; }
    virtual void tapChannelStateView(ChannelStateView& cell) {}
    virtual void doubleTapChannelStateView(ChannelStateView& cell) {}
    virtual void channelStateViewDidClickChannelAddView(ChannelStateView& cell, kit::View& button) {}
    virtual void channelStateViewDidClickChannelDeleteView(ChannelStateView& cell, kit::View& button) {}
    // A speaker button asked for audio: the grid's `audioCmd` and `selectedChannelAudioSelectView`.
    virtual void setAudioSelection(bool audioCmd, ChannelAudioSelectView* button) {}
};

// A round button that shrinks while pressed and draws its glyph offscreen.
class ChannelRoundButton : public kit::View, public DeferredDrawing {
public:
    static constexpr double kSide = 36;
    explicit ChannelRoundButton(const kit::Rect& frame, double borderWidth);
    void layoutSubviews() override;

protected:
    void press();
    void release();
    // Light grey as its components, grey 0.666 when it cannot give them.
    static kit::Color strokeColor() { return kit::Color::lightGray(); }

private:
    kit::Size drawnSize_;
};

class ChannelAddViewDelegate {
public:
    virtual ~ChannelAddViewDelegate() = default;
    virtual void didClickChannelAddView(kit::View& button) {}
    virtual void didClickChannelDeleteView(kit::View& button) {}
};

// The plus of an empty cell.
class ChannelAddView : public ChannelRoundButton {
public:
    ChannelAddView(const kit::Rect& frame, ChannelAddViewDelegate* delegate);
    ChannelAddViewDelegate* delegate;  // not owned
    // How far outside its bounds a lifted finger still clicks.
    static constexpr double kClickTolerance = 10;
    void drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) override;
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;
};

class ChannelSubView;

// The cross of the delete overlay.
class ChannelDeleteView : public ChannelRoundButton {
public:
    ChannelDeleteView(const kit::Rect& frame, ChannelSubView* owner);
    void drawInternalRect(kit::Canvas& canvas, const kit::Rect& rect) override;
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;

private:
    ChannelSubView* owner_;
};

// The darkened delete overlay with its cross button; a touch toggles `selected`.
class ChannelSubView : public kit::View {
public:
    ChannelSubView(const kit::Rect& frame, ChannelAddViewDelegate* delegate);
    ChannelAddViewDelegate* delegate;  // not owned: the front layer
    bool selected() const { return selected_; }
    void setSelectState(bool selected) { selected_ = selected; }
    ChannelDeleteView& channelDeleteView() const { return *channelDeleteView_; }
    void didClickChannelDeleteView(kit::View& button);
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;

private:
    std::shared_ptr<kit::View> bkView_;
    std::shared_ptr<ChannelDeleteView> channelDeleteView_;
    bool selected_ = false;
};

class ChannelFrontStateView;
class ChannelAudioView;

// The speaker button of the audio overlay: host picture 18 (off) or 19 (on).
class ChannelAudioSelectView : public kit::View {
public:
    ChannelAudioSelectView(const kit::Rect& frame, ChannelAudioView* owner);
    ChannelAudioView* channelAudioView;  // not owned
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    // Tells the grid the button asked for audio (`flag`) and is the selected one.
    void setValueFrontToBack(bool flag);
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;

private:
    bool selected_ = false;
};

class ChannelAudioView : public kit::View {
public:
    ChannelAudioView(const kit::Rect& frame, ChannelFrontStateView* front);
    ChannelFrontStateView* channelFrontStateView;  // not owned
    ChannelAudioSelectView& channelAudioSelectView() const { return *select_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<kit::View> bkView_;
    std::shared_ptr<ChannelAudioSelectView> select_;
};

// The audio mark of the channel being heard: host picture 68.
class AudioView : public kit::View {
public:
    explicit AudioView(const kit::Rect& frame);
};

class ChannelFrontStateView : public kit::View, public ChannelAddViewDelegate {
public:
    ChannelFrontStateView(const kit::Rect& frame, bool valid);
    ChannelStateView* channelStateView = nullptr;  // not owned
    ChannelAddView& channelAddView() const { return *add_; }
    ChannelSubView& channelSubView() const { return *sub_; }
    ChannelAudioView& channelAudioView() const { return *audio_; }

    void layoutSubviews() override;
    // While an overlay shows, every touch goes to its button.
    kit::View* hitTest(kit::Point p, const kit::Event* event) override;
    void showCHAddView() { add_->setAlpha(1); }
    void hideCHAddViews() { add_->setAlpha(0); }
    void showCHSubView() { sub_->setAlpha(1); }
    void hideCHSubViews();
    void showCHAudioView();
    void showCHAudioViewBK();
    void hideCHAudioViews() { audio_->setAlpha(0); }
    void didClickChannelAddView(kit::View& button) override;
    void didClickChannelDeleteView(kit::View& button) override;

private:
    std::shared_ptr<ChannelAddView> add_;
    std::shared_ptr<ChannelSubView> sub_;
    std::shared_ptr<ChannelAudioView> audio_;
};

class ChannelStateView : public kit::View, public kit::GestureRecognizerDelegate {
public:
    // None without a grid.
    static std::shared_ptr<ChannelStateView> create(const kit::Rect& frame, ChannelCellGrid* grid, bool valid);
    ChannelStateView(const kit::Rect& frame, ChannelCellGrid* grid, bool valid);
    ~ChannelStateView() override;

    // The grid that owns the cell (not owned).
    ChannelCellGrid* channelDynamicalView = nullptr;
    int chNum() const { return chNum_; }
    int chState() const { return chState_; }
    kit::View& channelBKStateView() const { return *back_; }
    kit::View& channelCenterStateView() const { return *centre_; }
    ChannelFrontStateView& channelFrontStateView() const { return *front_; }
    ChannelView* channelView() const { return channelView_.get(); }
    AudioView* audioView() const { return audioView_.get(); }
    bool bEnableTapGesture() const { return enableTap_; }
    bool bEnableDoubleTap() const { return enableDoubleTap_; }

    void layoutSubviews() override;
    void updateCHState(int state);
    void attachCHNum(int ch, bool animated);
    void detachCHAnimated(bool animated);
    void setContents(kit::Image picture);
    void startZoomView();
    void stopZoomView();
    void switchContentsGravity(kit::ContentMode gravity);
    void handleRotate(bool after);
    void changeTapEnable(bool enable);
    void changeDoubleTapEnable(bool enable);
    void tapChannelStateView();
    void doubleTapView();
    void didClickChannelAddView(kit::View& button);
    void didClickChannelDeleteView(kit::View& button);
    void showAudioView();
    void hideAudioView();
    void setAudioView();
    void resetAudioView();

    bool shouldReceiveTouch(kit::GestureRecognizer& recognizer, const kit::Touch& touch) override;

    static constexpr double kAttachFade = 0.15f;

private:
    void removeChannel();

    ChannelCellGrid* grid_;
    int chNum_ = 0, chState_ = 0;
    std::shared_ptr<kit::View> back_, centre_;
    std::shared_ptr<ChannelFrontStateView> front_;
    std::shared_ptr<ChannelView> channelView_;
    std::shared_ptr<AudioView> audioView_;
    std::shared_ptr<kit::TapGestureRecognizer> tap_, doubleTap_;
    bool enableTap_ = false, enableDoubleTap_ = false;
};
