// The open-in menu for one file. There are no other applications on this system to hand a file
// to: the menu's one destination is the outbox folder, where a copy of the file lands for the
// user to take with a file manager or a mail program. The menu is an action sheet ("Outbox",
// "Cancel") presented over the screen that holds the view it points at.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "kit/Geometry.h"

namespace kit {

class AlertController;
class View;

class DocumentInteraction : public std::enable_shared_from_this<DocumentInteraction> {
public:
    // Main thread, all of them.
    struct Delegate {
        virtual ~Delegate() = default;
        virtual void willPresentOpenInMenu(DocumentInteraction&) {}
        virtual void didDismissOpenInMenu(DocumentInteraction&) {}
        // Before and after the file is handed over (the copy into the outbox succeeded).
        virtual void willBeginSendingToApplication(DocumentInteraction&, const std::string& application) {}
        virtual void didEndSendingToApplication(DocumentInteraction&, const std::string& application) {}
        // The menu could not be shown: nothing can take the file.
        virtual void noApplicationToOpen(DocumentInteraction&) {}
    };

    // The name the outbox goes by in the menu and in the callbacks.
    static constexpr const char* kOutboxApplication = "Outbox";

    // `url`: "file://" and an absolute path, or a plain path.
    static std::shared_ptr<DocumentInteraction> interactionWithURL(const std::string& url);
    explicit DocumentInteraction(std::filesystem::path file) : file_(std::move(file)) {}
    ~DocumentInteraction();
    DocumentInteraction(const DocumentInteraction&) = delete;
    DocumentInteraction& operator=(const DocumentInteraction&) = delete;

    const std::filesystem::path& file() const { return file_; }
    // Not owned; cleared by its owner before it goes.
    Delegate* delegate = nullptr;

    // Shows the menu pointing at `rect` of `view`. False (and noApplicationToOpen) when the file
    // is not a regular file, the outbox cannot be made, `view` is on no screen, or a menu of this
    // interaction is already up.
    bool presentOpenInMenu(const Rect& rect, View& view, bool animated);
    // Takes the menu down without handing the file over (didDismissOpenInMenu when it was up).
    void dismissMenu(bool animated);
    bool isMenuVisible() const { return menu_ != nullptr; }
    // The sheet while it is up.
    AlertController* menu() const { return menu_.get(); }
    // What the menu's "Outbox" does: copies the file into the outbox under its own name (a
    // number added when taken). The path written, or empty on failure (logged).
    std::filesystem::path sendToOutbox();

    // $VISTAMOOR_HOME/Outbox, else the program's data folder's "Outbox"; setOutboxFolder() first
    // to choose another (tests, the --home option).
    static std::filesystem::path outboxFolder();
    static void setOutboxFolder(std::filesystem::path folder);
    // Creates the outbox when missing; false when it cannot be made.
    static bool ensureOutbox();

private:
    void finish();

    std::filesystem::path file_;
    std::shared_ptr<AlertController> menu_;
};

}  // namespace kit
