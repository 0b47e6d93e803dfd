#include "kit/detail/X11Present.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>

#include "compat/Log.h"

// Xlib's headers define names (None, Status, Bool) that clash with ours: they come last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace kit::detail {

namespace {

// Attaching shared memory fails with an X error (not a result) when the server can't map it,
// e.g. a server on another machine. Xlib's error handler is one for the process; it is swapped
// only around the attach, on the main thread.
bool g_attachFailed = false;
int onAttachError(Display*, XErrorEvent*) {
    g_attachFailed = true;
    return 0;
}

constexpr auto kReadTimeout = std::chrono::milliseconds(250);

}  // namespace

struct X11Present::State {
    Display* display = nullptr;  // SDL's connection
    ::Window window = 0;
    Visual* visual = nullptr;
    int depth = 0;
    GC gc = nullptr;
    int completion = 0;  // event type of "the server has read the memory"
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool attached = false;
    bool pending = false;
    bool warnedTimeout = false;

    void release() {
        if (!image) return;
        waitUntilRead();
        if (attached) {
            XShmDetach(display, &shm);
            XSync(display, False);
            attached = false;
        }
        image->data = nullptr;
        XDestroyImage(image);
        image = nullptr;
        if (shm.shmaddr && shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
        shm = {};
    }

    void waitUntilRead() {
        if (!pending) return;
        // Not yet seen among SDL's events: taken from the connection here, leaving SDL the rest.
        const auto deadline = std::chrono::steady_clock::now() + kReadTimeout;
        XEvent e;
        while (!XCheckTypedEvent(display, completion, &e)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count()) + 1) <= 0) {
                // The window is gone or the server is stuck: drawing on beats hanging.
                if (!warnedTimeout) vm_log_warning("Display: the X server did not report reading the window's pixels");
                warnedTimeout = true;
                break;
            }
        }
        pending = false;
    }
};

X11Present::X11Present(std::unique_ptr<State> state) : s_(std::move(state)) {}

X11Present::~X11Present() {
    if (!s_->display) return;
    s_->release();
    if (s_->gc) XFreeGC(s_->display, s_->gc);
    XFlush(s_->display);
}

std::unique_ptr<X11Present> X11Present::open(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    auto s = std::make_unique<State>();
    s->display = info.info.x11.display;
    std::unique_ptr<X11Present> present(new X11Present(std::move(s)));
    State& st = *present->s_;
    st.window = info.info.x11.window;
    XWindowAttributes attributes;
    if (!XShmQueryExtension(st.display) || !XGetWindowAttributes(st.display, st.window, &attributes)) return nullptr;
    st.visual = attributes.visual;
    st.depth = attributes.depth;
    if (st.visual->red_mask != 0xFF0000 || st.visual->green_mask != 0xFF00 || st.visual->blue_mask != 0xFF)
        return nullptr;
    st.completion = XShmGetEventBase(st.display) + ShmCompletion;
    st.gc = XCreateGC(st.display, st.window, 0, nullptr);
    if (!st.gc) return nullptr;
    if (!present->resize(attributes.width, attributes.height)) return nullptr;
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return present;
}

bool X11Present::resize(int width, int height) {
    State& st = *s_;
    if (st.image && st.image->width == width && st.image->height == height) return true;
    st.release();
    if (width <= 0 || height <= 0) return false;
    st.image = XShmCreateImage(st.display, st.visual, unsigned(st.depth), ZPixmap, nullptr, &st.shm, unsigned(width),
                               unsigned(height));
    if (!st.image) return false;
    if (st.image->bits_per_pixel != 32 || st.image->byte_order != LSBFirst) {
        st.release();
        return false;
    }
    st.shm.shmid = shmget(IPC_PRIVATE, size_t(st.image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
    if (st.shm.shmid < 0) {
        st.release();
        return false;
    }
    st.shm.shmaddr = st.image->data = static_cast<char*>(shmat(st.shm.shmid, nullptr, 0));
    st.shm.readOnly = False;
    if (st.shm.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(st.shm.shmid, IPC_RMID, nullptr);
        st.release();
        return false;
    }
    XSync(st.display, False);
    g_attachFailed = false;
    auto previous = XSetErrorHandler(onAttachError);
    const bool attached = XShmAttach(st.display, &st.shm);
    XSync(st.display, False);
    XSetErrorHandler(previous);
    // Marked for removal now: it goes when both sides have let go, even if we crash.
    shmctl(st.shm.shmid, IPC_RMID, nullptr);
    st.attached = attached && !g_attachFailed;
    if (!st.attached) {
        st.release();
        return false;
    }
    return true;
}

uint8_t* X11Present::pixels() const { return s_->image ? reinterpret_cast<uint8_t*>(s_->image->data) : nullptr; }
int X11Present::stride() const { return s_->image ? s_->image->bytes_per_line : 0; }
int X11Present::width() const { return s_->image ? s_->image->width : 0; }
int X11Present::height() const { return s_->image ? s_->image->height : 0; }

void X11Present::waitUntilRead() { s_->waitUntilRead(); }

void X11Present::show(int x, int y, int width, int height) {
    State& st = *s_;
    if (!st.image) return;
    XShmPutImage(st.display, st.window, st.gc, st.image, x, y, x, y, unsigned(width), unsigned(height), True);
    XFlush(st.display);
    st.pending = true;
}

void X11Present::noteEvent(const SDL_SysWMmsg& message) {
    if (message.subsystem == SDL_SYSWM_X11 && message.msg.x11.event.type == s_->completion) s_->pending = false;
}

}  // namespace kit::detail
