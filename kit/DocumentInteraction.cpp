/*
 * Offers a file through an action sheet and copies it into an outbox folder when the user picks
 * that entry. Presenting finds the topmost controller over the given view, and the sheet held in
 * menu_ marks a menu as up. Choosing, cancelling or dismissing by code clears that pointer before
 * telling the delegate, so those paths do not report the same menu twice. The outbox location is
 * shared by all instances and guarded by a lock.
 */
#include "kit/DocumentInteraction.h"

#include <mutex>

#include "compat/Log.h"
#include "kit/AlertController.h"
#include "kit/Localized.h"
#include "kit/PhotoLibrary.h"
#include "kit/View.h"
#include "kit/ViewController.h"

namespace fs = std::filesystem;

namespace kit {

namespace {

std::mutex outboxLock;
fs::path outboxOverride;

// The controller showing `view`: the nearest controller up the tree, then whatever it presents.
ViewController* presenterFor(View& view) {
    ViewController* found = nullptr;
    for (View* v = &view; v && !found; v = v->superview()) found = v->viewController();
    // A view outside a window is refused even when a controller was found, since there is no
    // screen to present over.
    if (!found || !view.window()) return nullptr;
    while (found->presentedViewController()) found = found->presentedViewController();
    return found;
}

}  // namespace

std::shared_ptr<DocumentInteraction> DocumentInteraction::interactionWithURL(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    std::string path = url.compare(0, scheme.size(), scheme) == 0 ? url.substr(scheme.size()) : url;
    return std::make_shared<DocumentInteraction>(fs::path(path));
}

DocumentInteraction::~DocumentInteraction() {
    // No dismissal notice is sent from here: finish() is not called, and the actions' weak
    // pointers have already expired.
    if (menu_) menu_->dismiss(false);
}

fs::path DocumentInteraction::outboxFolder() {
    std::lock_guard<std::mutex> lock(outboxLock);
    if (!outboxOverride.empty()) return outboxOverride;
    // The photo library's root sits in the program's data folder.
    return PhotoLibrary::defaultRoot().parent_path() / "Outbox";
}

void DocumentInteraction::setOutboxFolder(fs::path folder) {
    std::lock_guard<std::mutex> lock(outboxLock);
    outboxOverride = std::move(folder);
}

bool DocumentInteraction::ensureOutbox() {
    std::error_code ec;
    const fs::path folder = outboxFolder();
    // The return value is no test of success, since it is false for a folder that already exists;
    // the check below decides.
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec);
}

bool DocumentInteraction::presentOpenInMenu(const Rect& rect, View& view, bool animated) {
    std::error_code ec;
    // An open menu leaves the presenter null, which sends a second request down the refusal path
    // without disturbing the first menu.
    ViewController* presenter = menu_ ? nullptr : presenterFor(view);
    if (!presenter || !fs::is_regular_file(file_, ec) || !ensureOutbox()) {
        vm_log("DocumentInteraction: no open-in menu for %s", file_.filename().c_str());
        if (delegate) delegate->noApplicationToOpen(*this);
        return false;
    }
    auto sheet = std::make_shared<AlertController>(file_.filename().string(), "",
                                                   AlertController::Style::ActionSheet);
    // menu_ keeps the sheet and the sheet keeps its actions, so a strong pointer in them would
    // form a cycle. The object must be held by a shared_ptr, otherwise this pointer is empty and
    // the actions do nothing.
    std::weak_ptr<DocumentInteraction> weak = weak_from_this();
    sheet->addAction(AlertAction::create(localized(kOutboxApplication), AlertAction::Style::Default,
                                         [weak](AlertAction&) {
                                             auto self = weak.lock();
                                             if (!self || !self->menu_) return;
                                             const std::string app = kOutboxApplication;
                                             // Cleared first, so isMenuVisible() is already false
                                             // when the delegate is told.
                                             self->menu_.reset();
                                             if (!self->sendToOutbox().empty() && self->delegate) {
                                                 self->delegate->willBeginSendingToApplication(*self, app);
                                                 self->delegate->didEndSendingToApplication(*self, app);
                                             }
                                             self->finish();
                                         }));
    sheet->addAction(AlertAction::create(localized("Cancel"), AlertAction::Style::Cancel, [weak](AlertAction&) {
        auto self = weak.lock();
        if (!self || !self->menu_) return;
        self->menu_.reset();
        self->finish();
    }));
    sheet->popoverPresentation().sourceView = view.shared_from_this();
    sheet->popoverPresentation().sourceRect = rect;
    menu_ = sheet;
    if (delegate) delegate->willPresentOpenInMenu(*this);
    presenter->present(sheet, animated);
    return true;
}

void DocumentInteraction::dismissMenu(bool animated) {
    if (!menu_) return;
    // The local pointer keeps the sheet alive through dismiss() while menu_ is already empty, so
    // an action firing then stops at its own check.
    auto sheet = std::move(menu_);
    menu_.reset();
    sheet->dismiss(animated);
    finish();
}

void DocumentInteraction::finish() {
    if (delegate) delegate->didDismissOpenInMenu(*this);
}

fs::path DocumentInteraction::sendToOutbox() {
    std::error_code ec;
    if (!ensureOutbox()) {
        vm_log_error("DocumentInteraction: the outbox cannot be made");
        return {};
    }
    const fs::path folder = outboxFolder();
    const std::string stem = file_.stem().string(), ext = file_.extension().string();
    fs::path target = folder / file_.filename();
    // With report.pdf taken this tries report (2).pdf, then report (3).pdf, up to 9999. If those
    // are all taken, the copy below refuses to overwrite and the failure is logged.
    for (int n = 2; fs::exists(target, ec) && n < 10000; ++n)
        target = folder / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!fs::copy_file(file_, target, fs::copy_options::none, ec)) {
        vm_log_error("DocumentInteraction: copying %s to the outbox failed: %s", file_.filename().c_str(),
                     ec.message().c_str());
        return {};
    }
    return target;
}

}  // namespace kit
