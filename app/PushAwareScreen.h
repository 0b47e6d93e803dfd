// A screen that may be in front when a notification arrives. The home screen asks it whether
// its push alert may be shown now, and tells it to close itself when the user chose to view
// the notified device. Main thread.
#pragma once

class PushAwareScreen {
public:
    virtual ~PushAwareScreen() = default;
    // Whether the push alert may be shown over the screen now (it closes its own alert then).
    virtual bool canHandlePushNotification() { return true; }
    // Closes the screen so that the home screen can open what the notification points at.
    virtual void handlePushNotification() {}
    // Dismisses the screen's own alert before the home screen shows one.
    virtual void closeAlertView() {}
};
