// The playback library's class-level helpers the screens share: the four queue threads, button
// pictures, square toolbar buttons, a font-size search, fresh identifiers and the open-in menu.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Control.h"
#include "kit/Geometry.h"
#include "kit/Image.h"
#include "playback/engine/objects/QueueThread.h"

class UtilityBase {
public:
    // Creates and starts the four queue threads (priority 1.0) on the first call.
    static void globalInit();
    // Stops and drops them and puts the library-wide layout values back.
    static void globalRelease();
    static QueueThread* playControlQueueThread();
    static QueueThread* multiChannelQueueThread();
    static QueueThread* recordSearchQueueThread();
    // A list holding one thread: the audio output set-up.
    static const std::vector<std::unique_ptr<QueueThread>>& audioThreadPool();

    // A library button picture by file name ("audio_on_center.png" and "audio_off_center.png"
    // load "audio_on.png" and "audio_off.png"). The transport, edit, audio, trash-can and PTZ
    // pictures come back redrawn at 88 x 88 onto a smaller square canvas (so their symbol fills
    // a toolbar button); other names as loaded. Null for an empty or unknown name.
    static kit::Image getIphoneImage(const std::string& name);

    // A custom button, square: 27 points for a 44-point bar, else the bar height less 5; the
    // image is its background, normal and highlighted; `action` runs on touch-up inside.
    static std::shared_ptr<kit::Button> createBtnWithImage(const kit::Image& image, int toolbarHeight,
                                                           kit::Control::Action action);
    // The font size, in steps of 2 from `maxFontSize`, at which `text` in `fontName` fits `rect` by
    // `direction`: 1 grow while shorter than the height, 2 shrink while taller, 3 grow while
    // narrower than 80 % of the width, 4 shrink while wider, 5 grow while either is short, 6 shrink
    // while either is over; other directions leave the size. Size 0 with direction 0 means 50, 2.
    static double maxFontSizeThatFitsForString(std::string_view text, const kit::Rect& rect, std::string_view fontName,
                                               double maxFontSize, int direction);
    // A new identifier text.
    static std::string GetUUID();

    // Main thread. The open-in menu for an exported file, held by the library between
    // globalInit() and globalRelease(): false when the library is not set up, a menu is already
    // up or nothing can take the file. `fileURL`: "file://" and a path, or a path.
    static bool presentOpenInMenuFromRect(const kit::Rect& rect, kit::View& view, bool animated,
                                          const std::string& fileURL);
    // Takes the menu down (if any) and forgets it.
    static void dismissMenuAnimated(bool animated);
    static bool isOpenInMenuVisible();

private:
    // globalInit()/globalRelease(): the library's one holder of the open-in menu.
    static void setUpOpenInMenu(bool on);
};
