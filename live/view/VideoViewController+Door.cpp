// The door panel (third panel 2700) made through the panel factory.
#include "live/controls/YEQLiveDoorView.h"
#include "live/view/VideoViewController.h"

void VideoViewController::registerDoorPanel() {}

std::shared_ptr<livecontrols::YEQLiveDoorView> VideoViewController::doorPanel() const {
    return std::dynamic_pointer_cast<livecontrols::YEQLiveDoorView>(toolbar(livecontrols::kPanelDoor));
}

void VideoViewController::finishQueriesForDoors() {}
