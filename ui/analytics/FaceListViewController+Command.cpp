#include "ui/analytics/FaceListViewController.h"

namespace analytics {

void FaceListViewController::applyWithCmdString(const std::string& command) {}
void FaceListViewController::faceDataUpdate(const std::string& command) {}
void FaceListViewController::applyWithCommand(const ZKV::_tagZKV_FR& config) {}
void FaceListViewController::applyWithCommand(const ZKV::_tagZKV_LPR& config) {}

}  // namespace analytics
