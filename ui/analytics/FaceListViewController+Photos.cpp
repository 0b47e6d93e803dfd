#include "ui/analytics/FaceListViewController.h"

namespace analytics {

std::string FaceListViewController::faceFolder() const { return {}; }
std::string FaceListViewController::facePhotoPath(const std::string& name) const { return {}; }
std::string FaceListViewController::faceLogPhotoPath(const std::string& timestamp, const std::string& photo) const {
    return {};
}
void FaceListViewController::prepareFaceFolders() {}
void FaceListViewController::prefetchListPhotos() {}
void FaceListViewController::prefetchLogPhotos() {}
void FaceListViewController::requestFRPhotoThread() {}
void FaceListViewController::requestFRLargePhotoThread(const std::string& entry) {}
void FaceListViewController::requestLPRPhotoThread(const std::string& entry) {}

}  // namespace analytics
