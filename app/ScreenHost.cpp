/*
 * Follows the chain of presented controllers from the given screen to its last one and presents
 * the alert there.
 */
#include "app/ScreenHost.h"

#include "kit/AlertController.h"
#include "kit/ViewController.h"

void ScreenHost::presentAlert(kit::ViewController& screen, std::shared_ptr<kit::AlertController> alert) {
    kit::ViewController* presenter = &screen;
    while (presenter->presentedViewController()) presenter = presenter->presentedViewController();
    presenter->present(std::move(alert), true);
}
