// The door panel (third-level panel 2700): one page per overhead door of the recorder, with the
// door's ID, its editable name and the Switch, Stop, Up and Down buttons. Showing a page shows
// the door's camera; a button sends the door command; a new name is rendered into a bitmap by
// the live view's font page, uploaded, then applied. Doors are named by their position in the
// device record's list (0-based): the list lives in the live record, read through the host.
// Main thread, except titleCommandThread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Control.h"
#include "kit/Label.h"
#include "kit/NotificationCenter.h"
#include "kit/ScrollView.h"
#include "kit/TextField.h"

namespace livecontrols {

// One door of the device record's list, as the panel shows it.
struct DoorFact {
    int number = 0;        // the device's door index
    int videoChannel = 0;  // 1-based; 0 for none
    std::string name, id;
    bool operator==(const DoorFact&) const = default;
};

class DoorPanelHost {
public:
    virtual ~DoorPanelHost() = default;
    // The doors of the shown device; none without a current channel record, a current entry
    // or a door list.
    virtual std::optional<std::vector<DoorFact>> doorList() const = 0;
    // The panel is the live view's third panel.
    virtual bool doorPanelShown() const = 0;
    virtual bool phone() const { return true; }
    virtual bool portrait() const { return true; }
    virtual void setPushNotifyCmd(bool on) {}
    // The dispatcher: from NO, vibration YES, sequence NO, auto-move NO.
    virtual void sendDeviceCommand(int action, int params) = 0;
    // The door's pending name and command (the rename to send after the upload); the name is
    // dropped when empty.
    virtual void setPendingName(int door, const std::string& name, int command) = 0;
    virtual std::string pendingName(int door) const = 0;
    virtual int pendingCommand(int door) const = 0;
    // The live view's font page renders the pending name of the edited door.
    virtual void fontWebViewInit() = 0;
    virtual void setIsNetworkBusy(bool busy) {}
    virtual void hideActivityView() {}
    // Runs `work` on a worker the live view owns, then `done` with its result on the main thread.
    virtual void runUploadWorker(std::function<int()> work, std::function<void(int)> done) = 0;
    // The request dispatcher's font upload (category 22, action 62) for the shown entry. Worker thread.
    virtual int uploadFont(const std::string& param, std::vector<uint8_t>& font) = 0;
    // The alert of a failed upload: `message` (a key, localised there) with the OK button.
    virtual void showAlert(const std::string& message) {}
    // The live view pages the panel (scroll view delegate).
    virtual std::weak_ptr<kit::ScrollViewDelegate> pageDelegate() { return {}; }
};

class YEQLiveDoorView : public kit::ScrollView, public kit::TextFieldDelegate {
public:
    static constexpr double kHeight = 160, kArrowSize = 10;
    enum : int { kLeftTag = 1, kRightTag = 2 };

    explicit YEQLiveDoorView(const kit::Rect& frame = {0, 0, 320, kHeight});
    ~YEQLiveDoorView() override;

    void setParentView(std::weak_ptr<DoorPanelHost> host) { parentView_ = std::move(host); }

    void initView();
    void updateView();
    void prepareView();
    void closeView();
    void switchVideoChannel(int channel);
    void switchVideo();
    bool channelIsDoorContrl(int channel) const;
    void resetNameEdit();
    void updateArrowButtonPos();
    void resetViewPos();
    void ButtonClicked(int tag);
    void doneClicked();
    void textFieldDone(kit::TextField& field);
    void keyboardWillShow(const kit::KeyboardInfo& info);
    void keyboardWillHide(const kit::KeyboardInfo& info);

    // The live view's font page renders the name being uploaded (the edited door's pending
    // name; empty when no rename runs), hands over the bitmap and reports the outcome.
    std::string editedDoorName() const;
    void setPFontData(std::vector<uint8_t> data);
    size_t fontBufferLen() const { return pFontData_.size(); }
    void handleFontUploadResult(bool ok);
    // The upload (category 22, action 62) of the font; worker thread.
    static int titleCommandThread(DoorPanelHost& host, const std::string& param, std::vector<uint8_t> font);
    void finishTitleCommandThread(int result);
    // The rename failed on the device: the pending name goes and the field shows the stored one.
    void handleUpdateNameFailResult(int door);

    // kit::TextFieldDelegate
    bool shouldChangeCharacters(kit::TextField& field, kit::TextRange range, const std::string& replacement) override;
    void textFieldDidChangeSelection(kit::TextField& field) override;
    // touchesBegan: ends editing and puts the stored name back.
    void touchesBegan(const kit::TouchSet& touches, const kit::Event& event) override;

    int level() const { return level_; }
    void setLevel(int level) { level_ = level; }
    int totalLevel() const { return totalLevel_; }
    int pEditItem() const { return pEditItem_; }
    kit::Rect rcNormal() const { return rcNormal_; }
    kit::Rect rcWithKeyboard() const { return rcWithKeyboard_; }
    double editButtonYCenter() const { return editButtonYCenter_; }
    bool keyboardNotify() const { return bKeyboardNotify_; }

    // The page controls built by updateView, and those of door page k by operation.
    const std::vector<std::shared_ptr<kit::View>>& arrComponents() const { return arrComponents_; }
    kit::TextField* nameField(int page) const;
    kit::Button* doorButton(int page, int op) const;
    kit::Button& btnLeft() const { return *btn_left; }
    kit::Button& btnRight() const { return *btn_right; }

    // The template controls of the layout ("Live_door"): the pages copy their frames.
    std::shared_ptr<kit::Label> lbl_id, lbl_name;
    std::shared_ptr<kit::TextField> txt_id, txt_name;
    std::shared_ptr<kit::Button> btn_up, btn_stop, btn_down, btn_switch, btn_left, btn_right;

private:
    std::shared_ptr<DoorPanelHost> host() const { return parentView_.lock(); }
    void removeComponents();
    std::shared_ptr<kit::Button> makeDoorButton(const kit::Rect& frame, const std::string& title, int tag);
    double pageWidth() const { return bounds().width(); }
    std::string storedName(int door) const;
    // The field shows `name` unless it does already.
    void showName(int door, const std::string& name);

    std::weak_ptr<DoorPanelHost> parentView_;
    std::vector<std::shared_ptr<kit::View>> arrComponents_;
    int level_ = 0;
    int totalLevel_ = 1;
    kit::Rect rcNormal_, rcWithKeyboard_;
    bool bKeyboardNotify_ = false;
    bool getKeyboardSize_ = false;
    std::vector<kit::Observation> keyboardObservers_;
    int pEditItem_ = -1;
    std::vector<uint8_t> pFontData_;
    int iNetworkRet_ = 0;
    double editButtonYCenter_ = 0;
};

}  // namespace livecontrols
