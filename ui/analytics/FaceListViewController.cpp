#include "ui/analytics/FaceListViewController.h"

#include "app/AddrItem.h"
#include "kit/AlertController.h"

namespace analytics {

void FaceListHost::presentAlert(kit::ViewController& screen, std::shared_ptr<kit::AlertController> alert) {
    kit::ViewController* presenter = &screen;
    while (presenter->presentedViewController()) presenter = presenter->presentedViewController();
    presenter->present(std::move(alert), true);
}

FaceListViewController::FaceListViewController(std::shared_ptr<FaceListHost> host) : host_(std::move(host)) {}

FaceListViewController::~FaceListViewController() {
    ZKV::freeStringLinkList(pList);
    ZKV::freeStringLinkList(pLog);
    ZKV::freeFRRecord(&frConfig);
    ZKV::freeLPRRecord(&lprConfig);
}

void FaceListViewController::reloadTableForImage() {}
void FaceListViewController::redrawTable() {}
void FaceListViewController::deleteListRow(int row) {}
void FaceListViewController::logsCleared() {}
void FaceListViewController::updateConfigInfo() {}

}  // namespace analytics
