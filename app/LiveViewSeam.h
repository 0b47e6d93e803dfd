// What the application core uses of the live view and of the tablet's root controller.
#pragma once

class LiveViewLink {
public:
    virtual ~LiveViewLink() = default;
    // Called directly from the background countdown's thread when the phone application has
    // stayed 16 s in the background: the view marks itself closed and queues its own closing
    // to the main thread. Must be safe to call from that thread.
    virtual void handleAppInBackGround() {}
};

class TabletRootLink {
public:
    virtual ~TabletRootLink() = default;
    // Whether the root animates a change of its zones. Main thread.
    virtual bool padAnimation() const { return false; }
};
