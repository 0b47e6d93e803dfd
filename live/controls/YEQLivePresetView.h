// The preset panel (third panel 3000) of the lightweight cameras: a number field with Go, Add,
// Del and Quit. Go, Add and Del hand "command&number" to the feature bar, which sends it through
// the camera's PTZ page; Quit closes the panel. On phones the panel moves above the keyboard
// while the number is typed. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/NotificationCenter.h"
#include "kit/ScrollView.h"
#include "kit/TextField.h"

namespace livecontrols {

// The feature bar as the panel's parent, and through it the live view.
class LivePresetHost {
public:
    virtual ~LivePresetHost() = default;
    // The feature bar's presetCmd:.
    virtual void presetCmd(const std::string& commandAndNumber) = 0;
    // The live view's toggleThirdPanel:withMode:.
    virtual void toggleThirdPanel(int id, int mode) = 0;
    virtual bool isPad() const { return false; }
};

class YEQLivePresetView : public kit::ScrollView {
public:
    static constexpr int kPanelId = 3000;
    enum Tag { kTagGo = 1, kTagAdd, kTagDel, kTagQuit };

    YEQLivePresetView(const kit::Rect& frame, std::weak_ptr<LivePresetHost> parentView);
    ~YEQLivePresetView() override;

    void initView();
    void ButtonClicked(int tag);
    void closeView();
    void doneClicked();
    void keyboardWillShow(const kit::KeyboardInfo& info);
    void keyboardWillHide(const kit::KeyboardInfo& info);

    kit::TextField& txtNo() { return *txt_no; }
    kit::Button& button(int tag);
    bool bKeyboardNotify = false;
    bool getKeyboardSize = false;
    kit::Rect rcNormal, rcWithKeyboard, rcKeyboard;

private:
    class FieldDelegate;
    std::weak_ptr<LivePresetHost> parentView_;
    std::shared_ptr<FieldDelegate> fieldDelegate_;
    std::shared_ptr<kit::TextField> txt_no;
    std::shared_ptr<kit::Button> btn_go, btn_set, btn_del, btn_close;
    std::vector<kit::Observation> keyboardObservations_;
};

}  // namespace livecontrols
