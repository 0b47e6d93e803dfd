// The row cell of the home screen's device list and the controls that carry the row they sit
// in, so that one action handler knows which row sent it.
//
// CustomCell shows a device entry, a folder or a multi-device view: type icon, name, and on the
// right the push and arming switches, the check mark of the export and add-to-folder picks,
// the playback mark of the play pick, and the marks of a running or available firmware
// upgrade. What a row shows is decided by customCellLook() over plain facts; the cell applies
// it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kit/Control.h"
#include "kit/Inputs.h"
#include "kit/TableView.h"
#include "kit/TextField.h"
#include "kit/SevenSwitch.h"
#include "ui/home/DeviceList.h"

// ---- Controls that know their row ----

class ETSwitch : public kit::Switch {
public:
    using kit::Switch::Switch;
    int32_t cellRow = 0;
};

class ETButton : public kit::Button {
public:
    using kit::Button::Button;
    int64_t cellRow = 0, cellSection = 0;
    bool isPushOn = false, isMsgOn = false;
};

class ETTextField : public kit::TextField {
public:
    using kit::TextField::TextField;
    int64_t cellRow = 0, cellSection = 0;
    int64_t maxLength = 0;  // the longest text the owning form accepts
    bool bEncode = false;   // the owning form encodes the text before sending it
};

class ETSlider : public kit::Slider {
public:
    using kit::Slider::Slider;
    int64_t cellRow = 0, cellSection = 0;
};

class ETStepper : public kit::Stepper {
public:
    using kit::Stepper::Stepper;
    int64_t cellRow = 0, cellSection = 0;
};

// The type icon: a touch asks for the firmware check of its row's device (only where its owner
// lets it take touches).
class ETImageView : public kit::ImageView {
public:
    explicit ETImageView(DeviceListHost* host = nullptr) : host_(host) {}
    int64_t cellRow = 0;
    // The whole touch is the icon's: the row under it is not pressed.
    void touchesBegan(const kit::TouchSet&, const kit::Event&) override {}
    void touchesMoved(const kit::TouchSet&, const kit::Event&) override {}
    void touchesCancelled(const kit::TouchSet&, const kit::Event&) override {}
    void touchesEnded(const kit::TouchSet& touches, const kit::Event& event) override;

private:
    DeviceListHost* host_;  // the home screen; outlives its cells
};

// ---- The base row cell ----

// Row height of the device list's cells by device.
double swipeCellHeight(const ListMetrics& m);

class ETSwipeCell : public kit::TableViewCell {
public:
    ETSwipeCell(Style style, std::string reuseIdentifier, const ListMetrics& metrics);
    int32_t getMyRow() const { return myRow; }
    const ListItem& getMyItem() const { return myItem; }

    ListItem myItem;  // the item shown
    int32_t myRow = 0;
    double fCellHeight = 0;
};

// ---- What a row shows ----

struct CellFacts {
    ListItem item;  // monostate: the hint row
    int32_t row = 0;
    bool editing = false;  // the list is editing
    int32_t addrMode = 0;
    int32_t viewState = 0;
    ListMetrics metrics;
    bool hasDeviceImage = false;  // the home screen has a type icon for the entry
};

struct ControlLook {
    bool hidden = true;
    kit::Rect frame;
    bool value = false;        // switches
    int32_t mode = 0;          // switches
    std::string picture;       // right button
    double insets = 0;         // right button picture insets, every side
    bool enabled = true;       // right button
    bool selected = false;     // right button
    friend bool operator==(const ControlLook&, const ControlLook&) = default;
};

struct CellLook {
    std::string title;
    kit::Rect titleFrame;
    double titleAlpha = 1;
    std::string typePicture;  // empty: the home screen's icon for the entry
    kit::Rect typeFrame;
    bool typeTakesTouches = false;
    ControlLook pushSwitch, armSwitch, rightButton;
    bool pushOn = false, msgOn = false, armOn = false;  // kept with the controls (isPushOn...)
    std::optional<kit::Rect> spinner;     // "refresh_64", tag 104
    std::optional<std::string> upgradeText;  // tag 103
    std::optional<kit::Rect> newFirmwareMark;  // "circle_fw", tag 104
    bool onlyTitle = false;  // the hint row: nothing but the title changes
};

CellLook customCellLook(const CellFacts& facts);

class CustomCell : public ETSwipeCell {
public:
    enum Tag { TypeImage = 100, Title = 101, PushSwitch = 102, UpgradeText = 103, UpgradeMark = 104,
               RightButton = 109, ArmSwitch = 111 };

    // `host` is the home screen (parentView); it outlives the cell.
    CustomCell(Style style, std::string reuseIdentifier, DeviceListHost& host);

    // Fills the row for an entry, a folder, a multi-device view, or the hint row (no item). The
    // cell's own editing flag (set by the list first) says whether the list is editing.
    void initCellWithTag(int row, const ListItem& item);

    ETImageView& typeImgView() { return *typeImgView_; }
    kit::Label& titleLabel() { return *titleLabel_; }
    kit::SevenSwitch& pushSwitch() { return *pushSwitch_; }
    kit::SevenSwitch& armSwitch() { return *armSwitch_; }
    ETButton& rightButton() { return *rightButton_; }
    int32_t titleHeight = 0;
    int32_t pushSwitchXPos = 0;

private:
    DeviceListHost& parentView_;
    std::shared_ptr<ETImageView> typeImgView_;
    std::shared_ptr<kit::Label> titleLabel_;
    std::shared_ptr<kit::SevenSwitch> pushSwitch_, armSwitch_;
    std::shared_ptr<ETButton> rightButton_;
};
