// The time page's log modes: the event list's search time, the face and plate logs' searches
// and the face log settings.
#include "ui/home/DLTimeTableViewController.h"

void DLTimeTableViewController::initFRInfo(const ZKV::_tagZKV_FR& config) {
    frConfig_ = std::make_shared<ZKV::_tagZKV_FR>(config);
    // The heap texts and lists stay with the face list; the page uses the plain fields only.
    frConfig_->pHttpData = nullptr;
    frConfig_->ledData = {};
}

const ZKV::_tagZKV_FR& DLTimeTableViewController::getFaceConfigInfo() const {
    static const ZKV::_tagZKV_FR none{};
    return frConfig_ ? *frConfig_ : none;
}
