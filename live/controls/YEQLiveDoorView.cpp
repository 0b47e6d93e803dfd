#include "live/controls/YEQLiveDoorView.h"

namespace livecontrols {

std::string YEQLiveDoorView::editedDoorName() const { return {}; }

void YEQLiveDoorView::setPFontData(std::vector<uint8_t> data) { pFontData_ = std::move(data); }

void YEQLiveDoorView::handleFontUploadResult(bool) {}

}  // namespace livecontrols
