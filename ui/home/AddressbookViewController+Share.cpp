// Handing the exported address book on: the mail composer (a message file in the outbox) or
// the open-in menu, watched once a second until it closes; a file handed to no one is removed.
#include <filesystem>

#include "app/VistamoorAppDelegate.h"
#include "compat/Log.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "ui/home/AddressbookViewController.h"

namespace fs = std::filesystem;

namespace {

// 2,097,152 bytes. The comparison is strict, so a file of exactly this size goes through without a
// question.
constexpr uintmax_t kMailSizeWarning = 2 * 1024 * 1024;

}  // namespace

// A failed removal, such as a file already gone, is ignored through ec. The path is cleared in any
// case, which makes a second call do nothing.
void AddressbookViewController::removeExportFile() {
    std::error_code ec;
    if (!exportFilePath.empty()) fs::remove(exportFilePath, ec);
    exportFilePath.clear();
}

// With a large file this call only asks and returns; the answer reaches handleAlertClick under
// code 119. A call with checkSize false skips the question.
void AddressbookViewController::openMailComposer(bool checkSize) {
    std::error_code ec;
    // On failure file_size gives the largest uintmax_t, which would pass for a huge file; hence
    // the test of ec before the size is compared.
    const uintmax_t size = exportFilePath.empty() ? 0 : fs::file_size(exportFilePath, ec);
    if (checkSize && !ec && size > kMailSizeWarning) {
        bAlertShow = true;
        char text[160];
        // The integer division drops the fraction: 3,900,000 bytes are shown as 3 MB.
        std::snprintf(text, sizeof text,
                      kit::localized("Your mail size is %dMB, may exceed the recipient server's limits").c_str(),
                      int(size / (1024 * 1024)));
        presentAlert("", text,
                     {{kit::localized("Continue"), false, [this] { handleAlertClick(119, false); }},
                      {strCancel(), true, [this] { handleAlertClick(119, true); }}});
        return;
    }
    if (!kit::MailComposer::canSendMail()) {
        showSimpleAlert(delegate_.config().bundleName,
                        kit::localized("Failed to send E-mail. Please set an E-mail account on your mobile phone or "
                                       "tablet, and try again."));
        // Nothing will send the file: it goes, and the pick with it.
        removeExportFile();
        cancelExport();
        return;
    }
    auto composer = kit::make<kit::MailComposer>();
    composer->setSubject(kit::localized("Addressbook XML File"));
    if (!composer->addAttachmentFile(exportFilePath, "vistamoor/xml", fs::path(exportFilePath).filename().string()))
        vm_log_error("openMailComposer: the export file cannot be read");
    composer->didFinish = [this, alive = alive_](kit::MailComposer&, kit::MailComposer::Result result,
                                                 const fs::path&) {
        if (*alive) mailComposeFinished(result);
    };
    // Kept as a member so that closeMailView can still take the composer down when the closing
    // comes from outside.
    mailComposer = composer;
    bOpenMail = true;
    kit::ViewController* presenter = this;
    if (auto* nav = navigationController(); nav && nav->topViewController()) presenter = nav->topViewController();
    presenter->present(kit::MailComposer::make(composer), true);
}

void AddressbookViewController::mailComposeFinished(kit::MailComposer::Result result) {
    // The result is used as an index, so the order of these names must follow the values of the
    // Result enum.
    static const char* const names[] = {"canceled", "saved", "sent", "failed"};
    vm_log("Result: %s", names[int(result)]);
    closeMailView();
    cancelExport();
    bExitPBafterDocAction = bExitPBafterDocAction2 = false;
}

// bOpenMail lets the closing run once per composer. It also deletes the export file, so nothing
// that still needs the file may come after this call.
void AddressbookViewController::closeMailView() {
    if (!bOpenMail) return;
    // The composer takes itself down after its answer; one closed from outside is taken down here.
    if (mailComposer && mailComposer->navigationController() &&
        mailComposer->navigationController()->presentingViewController())
        mailComposer->navigationController()->dismiss(true);
    mailComposer.reset();
    removeExportFile();
    bOpenMail = false;
}

bool AddressbookViewController::presentExportOpenIn(kit::View& view) {
    return !exportFilePath.empty() && handleQRCodeExport(exportFilePath, view);
}

// True means the menu is up. The docActionTimer then follows it; on false the flag and the
// controller are put back, and the caller has nothing to undo.
bool AddressbookViewController::handleQRCodeExport(const std::string& path, kit::View& view) {
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) return false;
    if (docInteractionController) {
        // The old controller loses its delegate before its menu is dismissed, so that its closing
        // is not reported here as the new menu's.
        docInteractionController->delegate = nullptr;
        docInteractionController->dismissMenu(false);
    }
    bDocInterActionOpen = false;
    // Set before the menu is presented, because the timer started by willPresentOpenInMenu reads
    // it to know that a hand-over is under way.
    bDocInterAction = true;
    docInteractionController = kit::DocumentInteraction::interactionWithURL(path);
    docInteractionController->delegate = this;
    if (docInteractionController->presentOpenInMenu(view.frame(), view, true)) return true;
    bDocInterAction = false;
    docInteractionController->delegate = nullptr;
    docInteractionController.reset();
    return false;
}

void AddressbookViewController::willPresentOpenInMenu(kit::DocumentInteraction&) { createDocTimer(); }

void AddressbookViewController::didDismissOpenInMenu(kit::DocumentInteraction&) {
    vm_log("documentInteractionControllerDidDismissOpenInMenu");
}

void AddressbookViewController::willBeginSendingToApplication(kit::DocumentInteraction&, const std::string& app) {
    vm_log("documentInteractionController willBeginSendingToApplication: %s", app.c_str());
    bDocInterActionOpen = true;
}

// A running timer is kept, so presenting again does not lead to two timers polling the same menu.
void AddressbookViewController::createDocTimer() {
    if (docActionTimer_ && docActionTimer_->isValid()) return;
    docActionTimer_ = kit::Timer::scheduled(std::chrono::seconds(1), true, [this, alive = alive_](kit::Timer&) {
        if (*alive) docActionTimer();
    });
}

// Runs once a second and waits while the menu is visible. The first tick after it closes calls
// handleDocActionResign if the hand-over flag is still set, then stops the timer; the end is
// therefore noticed up to about a second late.
void AddressbookViewController::docActionTimer() {
    if (docInteractionController && docInteractionController->isMenuVisible()) return;
    if (bDocInterAction) handleDocActionResign();
    if (docActionTimer_) docActionTimer_->invalidate();
    docActionTimer_.reset();
}
