// The door panel (third-level panel 2700): one page per overhead door of the recorder, with the
// door's ID, its editable name and the Switch, Stop, Up and Down buttons. Main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/ScrollView.h"

namespace livecontrols {

class YEQLiveDoorView : public kit::ScrollView {
public:
    using kit::ScrollView::ScrollView;

    // The live view's font page renders the name being uploaded (the edited door's pending
    // name; empty when no rename runs), hands over the bitmap and reports the outcome.
    std::string editedDoorName() const;
    void setPFontData(std::vector<uint8_t> data);
    size_t fontBufferLen() const { return pFontData_.size(); }
    void handleFontUploadResult(bool ok);

private:
    std::vector<uint8_t> pFontData_;
};

}  // namespace livecontrols
