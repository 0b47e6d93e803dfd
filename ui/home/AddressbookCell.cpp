#include "ui/home/AddressbookCell.h"

void ETImageView::touchesEnded(const kit::TouchSet&, const kit::Event&) {
    if (host_) host_->checkDeviceFirmare(cellRow);
}

double swipeCellHeight(const ListMetrics&) { return 53.6; }

ETSwipeCell::ETSwipeCell(Style style, std::string reuseIdentifier, const ListMetrics& metrics)
    : kit::TableViewCell(style, std::move(reuseIdentifier)), fCellHeight(swipeCellHeight(metrics)) {}

CellLook customCellLook(const CellFacts&) { return {}; }

CustomCell::CustomCell(Style style, std::string reuseIdentifier, DeviceListHost& host)
    : ETSwipeCell(style, std::move(reuseIdentifier), host.metrics()), parentView_(host) {}

void CustomCell::initCellWithTag(int, const ListItem&) {}
