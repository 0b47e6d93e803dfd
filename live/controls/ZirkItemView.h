// One page of the image-settings menu: the rows of one item of the device's settings tree (a
// Group's children, or the item alone), each a caption and a control, with a back header on
// sub-pages. Changes go to the live view at once through ZirkPanelHost; values live in the tree,
// so a rebuilt page shows what was sent last. Main thread; the panel owns its pages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/Label.h"
#include "kit/ScrollView.h"
#include "live/controls/ZirkRules.h"

namespace livecontrols {

class ZirkPanelHost;
class ZirkPanelView;

class ZirkItemView : public kit::View {
public:
    static constexpr int kFirstTag = 10;
    static constexpr int kBackTag = 2;

    explicit ZirkItemView(const kit::Rect& frame);
    ~ZirkItemView() override;

    // `panel` owns this page and outlives it.
    void setHosts(std::weak_ptr<ZirkPanelHost> videoViewCtrl, ZirkPanelView* parentView);
    bool initView(bool root, ZirkItem* item);
    bool layoutUIObject();
    ZirkItem* validItem(int tag);

    void ButtonClicked(int tag);
    void SliderDraging(kit::Slider& slider);
    void SliderTouchUpIn(kit::Slider& slider);
    void zirkSwitched(kit::Switch& control);
    void updateListValueChanged(ZirkItem* item, const std::string& title);
    void updateEditValueChanged(ZirkItem* item, const std::string& title);
    void clearView();

    ZirkItem* pCurItem = nullptr;
    bool bRoot = false;
    int curTag = kFirstTag;
    const std::vector<std::shared_ptr<kit::View>>& objArr() const { return objArr_; }
    kit::Button* btnBack() const { return btnBack_.get(); }
    kit::Label* lbTitle() const { return lbTitle_.get(); }
    kit::ScrollView* scrollView() const { return scrollView_.get(); }

private:
    int nextTag() { return curTag++; }
    void addRow(ZirkItem& item, int row);
    void send(ZirkItem* item);

    std::weak_ptr<ZirkPanelHost> videoViewCtrl_;
    ZirkPanelView* parentView_ = nullptr;
    std::vector<std::shared_ptr<kit::View>> objArr_;
    std::shared_ptr<kit::Button> btnBack_;
    std::shared_ptr<kit::Label> lbTitle_;
    std::shared_ptr<kit::ImageView> imgTopLine_;
    std::shared_ptr<kit::ScrollView> scrollView_;
};

}  // namespace livecontrols
