// The desktop window: SDL2 shows the screen's bitmap and brings mouse, touch and keyboard
// input. The bitmap is drawn by kit's own renderer into memory kept between frames. On X11
// that memory is shared with the server (detail::X11Present): drawing lands in it and only the
// rectangle that changed is sent. Elsewhere the window's own frame buffer, when the video
// driver offers one, plays the same part; failing that the bitmap is our own and an SDL
// renderer shows it as one streaming texture. Since every pixel is drawn by the CPU anyway,
// shared memory is the cheapest way to the screen, and the only cheap one where GL is a
// software rasteriser.
#include <SDL.h>
#include <SDL_syswm.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "compat/Log.h"
#include "kit/Canvas.h"
#include "kit/Display.h"
#include "kit/LatencyProbe.h"
#include "kit/Render.h"
#include "kit/Screen.h"
#include "kit/View.h"
#include "kit/Window.h"
#include "kit/detail/X11Present.h"

namespace kit {

namespace {

class SdlDisplay final : public Display {
public:
    // zoom 0: fit the display's work area.
    explicit SdlDisplay(double zoom) : zoom_(zoom), fit_(zoom <= 0) {}
    ~SdlDisplay() override { close(); }

    bool open(std::string* error) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (error) *error = std::string("SDL video: ") + SDL_GetError();
            return false;
        }
        inited_ = true;
        // A phone screen is taller than most desktops' work areas: scale it down to fit, and
        // keep the window's top (with its frame) inside the work area.
        SDL_Rect usable{0, 0, 0, 0};
        const bool knowsArea = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
        if (fit_) {
            zoom_ = 1;
            if (knowsArea) {
                Rect b = Screen::main().bounds();
                zoom_ = fitZoom(b.size, {double(usable.w), double(usable.h)}, kFrameAllowance);
                if (zoom_ <= 0) zoom_ = 1;
            }
        }
        Size s = pixelSize();
        window_ = SDL_CreateWindow("Vistamoor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(s.width),
                                   int(s.height), SDL_WINDOW_SHOWN);
        if (!window_) {
            if (error) *error = std::string("SDL window: ") + SDL_GetError();
            close();
            return false;
        }
        if (knowsArea) {
            int top = 0;
            if (SDL_GetWindowBordersSize(window_, &top, nullptr, nullptr, nullptr) != 0) top = int(kFrameAllowance);
            const int x = usable.x + std::max(0, (usable.w - int(s.width)) / 2);
            const int y = usable.y + top + std::max(0, (usable.h - top - int(s.height)) / 2);
            SDL_SetWindowPosition(window_, x, y);
        }
        // The window's own frame buffer, not one SDL would emulate with a GL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        x11_ = detail::X11Present::open(window_);
        if (!x11_ && !useFrameBuffer()) {
            renderer_ = SDL_CreateRenderer(window_, -1, 0);
            if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        }
        if (!x11_ && !renderer_ && !frameBuffer_) {
            if (error) *error = std::string("SDL renderer: ") + SDL_GetError();
            close();
            return false;
        }
        if (!resize()) {
            if (error) *error = std::string("SDL texture: ") + SDL_GetError();
            close();
            return false;
        }
        SDL_StartTextInput();
        SDL_RendererInfo info{};
        const char* shownBy = x11_           ? "X11 shared memory"
                              : frameBuffer_ ? "window frame buffer"
                              : SDL_GetRendererInfo(renderer_, &info) == 0 ? info.name : "renderer";
        vm_log("Display: SDL window %dx%d at zoom %.3f (%s, %s)", width_, height_, zoom_, SDL_GetCurrentVideoDriver(),
               shownBy);
        return true;
    }

    std::string_view kind() const override { return "window"; }
    bool isOpen() const override { return window_ != nullptr; }

    bool pump() override {
        if (!window_) return false;
        SDL_Event e;
        while (window_ && SDL_PollEvent(&e)) handle(e);
        if (!window_) return false;
        for (Window* w : Window::allWindows()) w->layoutIfNeeded();
        Size want = pixelSize();
        if (int(want.width) != width_ || int(want.height) != height_) {
            SDL_SetWindowSize(window_, int(want.width), int(want.height));
            if (!resize()) return false;
            drawnGeneration_ = 0;
        }
        uint64_t gen = detail::displayGeneration();
        const Rect changed = detail::takeDirtyRect();
        if (gen != drawnGeneration_) {
            drawnGeneration_ = gen;
            draw();
        } else if (!changed.isEmpty()) {
            draw(changed);
        }
        return true;
    }

    void close() override {
        if (canvas_) canvas_.reset();
        if (cr_) cairo_destroy(cr_), cr_ = nullptr;
        if (surface_) cairo_surface_destroy(surface_), surface_ = nullptr;
        if (texture_) SDL_DestroyTexture(texture_), texture_ = nullptr;
        x11_.reset();  // before its window
        if (renderer_) SDL_DestroyRenderer(renderer_), renderer_ = nullptr;
        frameBuffer_ = false;
        if (window_) {
            SDL_StopTextInput();
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        }
        if (inited_) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            // The last user of SDL also releases what its start-up opened (the session bus).
            if (SDL_WasInit(0) == 0) SDL_Quit();
            inited_ = false;
        }
    }

    bool saveScreenshot(const std::string& path, std::string* error) override {
        if (!surface_) return Display::saveScreenshot(path, error);
        draw();
        PixelView v{cairo_image_surface_get_data(surface_), width_, height_, cairo_image_surface_get_stride(surface_),
                    PixelFormat::BGRX};
        Image img = Image::fromPixels(v, zoom_);
        return img.savePNG(path, error);
    }

private:
    Size pixelSize() const {
        Rect b = Screen::main().bounds();
        return {std::round(b.width() * zoom_), std::round(b.height() * zoom_)};
    }

    // The window's frame buffer when it has cairo's pixel layout (32-bit xRGB).
    bool useFrameBuffer() {
        SDL_Surface* fb = SDL_GetWindowSurface(window_);
        frameBuffer_ = fb && !SDL_MUSTLOCK(fb) && fb->format->BytesPerPixel == 4 && fb->format->Rmask == 0x00FF0000 &&
                       fb->format->Gmask == 0x0000FF00 && fb->format->Bmask == 0x000000FF;
        return frameBuffer_;
    }

    bool resize() {
        bool rebound = false;
        Size s = pixelSize();
        width_ = int(s.width), height_ = int(s.height);
        if (x11_) return x11_->resize(width_, height_) && bindBitmap(rebound);
        if (!frameBuffer_) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ =
                SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
            if (!texture_) return false;
        }
        return bindBitmap(rebound);
    }

    // Points the canvas at the memory drawn into: the window's frame buffer when it is used
    // (SDL remakes it when the window's size changes, so it is looked up before every draw),
    // else our own; `rebound` when that memory changed. False when the frame buffer is gone.
    bool bindBitmap(bool& rebound) {
        uint8_t* memory = nullptr;
        int stride = width_ * 4;
        if (x11_) {
            if (x11_->width() < width_ || x11_->height() < height_) return false;
            memory = x11_->pixels();
            stride = x11_->stride();
        } else if (frameBuffer_) {
            SDL_Surface* fb = SDL_GetWindowSurface(window_);
            if (!fb || fb->w < width_ || fb->h < height_) return false;
            memory = static_cast<uint8_t*>(fb->pixels);
            stride = fb->pitch;
        } else {
            pixels_.resize(size_t(width_) * height_ * 4);
            memory = pixels_.data();
        }
        if (surface_ && cairo_image_surface_get_data(surface_) == memory &&
            cairo_image_surface_get_stride(surface_) == stride && cairo_image_surface_get_width(surface_) == width_ &&
            cairo_image_surface_get_height(surface_) == height_)
            return true;
        canvas_.reset();
        if (cr_) cairo_destroy(cr_);
        if (surface_) cairo_surface_destroy(surface_);
        surface_ = cairo_image_surface_create_for_data(memory, CAIRO_FORMAT_RGB24, width_, height_, stride);
        cr_ = cairo_create(surface_);
        canvas_ = std::make_unique<Canvas>(cr_, false);
        rebound = true;
        return true;
    }

    // Draws the screen, or only `only` (points) of it, and shows what was drawn.
    void draw(const Rect& only = {}) {
        const int64_t cpuStart = probe::enabled() ? probe::threadCpuNs() : 0;
        bool rebound = false;
        if (!bindBitmap(rebound)) return;
        if (x11_) x11_->waitUntilRead();
        const Rect area = rebound ? Rect{} : only;  // new memory holds nothing drawn yet
        SDL_Rect pixels{0, 0, width_, height_};
        if (!area.isEmpty()) {
            const int x0 = std::clamp(int(std::floor(area.minX() * zoom_)), 0, width_);
            const int y0 = std::clamp(int(std::floor(area.minY() * zoom_)), 0, height_);
            const int x1 = std::clamp(int(std::ceil(area.maxX() * zoom_)), 0, width_);
            const int y1 = std::clamp(int(std::ceil(area.maxY() * zoom_)), 0, height_);
            if (x1 <= x0 || y1 <= y0) return;
            pixels = {x0, y0, x1 - x0, y1 - y0};
        }
        const bool partial = pixels.w < width_ || pixels.h < height_;
        canvas_->reset(AffineTransform::scale(zoom_, zoom_));
        // Whole pixels, so the clip's edges fall between them.
        if (partial)
            canvas_->clipToRect(
                {pixels.x / zoom_, pixels.y / zoom_, pixels.w / zoom_, pixels.h / zoom_});
        // What an opaque view covers is not painted beneath it (a live picture's redraw would
        // otherwise fill its rectangle once for every view and window under it).
        const Rect drawn = partial ? Rect{pixels.x / zoom_, pixels.y / zoom_, pixels.w / zoom_, pixels.h / zoom_}
                                   : Screen::main().bounds();
        const auto windows = Window::visibleWindows();
        size_t first = 0;
        View* cover = nullptr;
        for (size_t i = windows.size(); i-- > 0 && !cover;)
            if ((cover = opaqueCover(*windows[i], drawn))) first = i;
        if (!cover) canvas_->fillRect(Screen::main().bounds(), Color::black());
        for (size_t i = first; i < windows.size(); ++i) {
            canvas_->save();
            renderView(*canvas_, *windows[i], i == first ? cover : nullptr);
            canvas_->restore();
        }
        cairo_surface_flush(surface_);
        if (x11_) {
            x11_->show(pixels.x, pixels.y, pixels.w, pixels.h);
        } else if (frameBuffer_) {
            SDL_UpdateWindowSurfaceRects(window_, &pixels, 1);
        } else {
            const uint8_t* from = pixels_.data() + (size_t(pixels.y) * width_ + pixels.x) * 4;
            SDL_UpdateTexture(texture_, &pixels, from, width_ * 4);
            SDL_RenderClear(renderer_);
            SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
            SDL_RenderPresent(renderer_);
        }
        if (probe::enabled()) probe::presented(probe::threadCpuNs() - cpuStart, partial);
    }

    Point toPoints(double x, double y) const { return {x / zoom_, y / zoom_}; }

    // The window a finger lands on: the topmost visible one that has a view there.
    Window* windowAt(Point p) {
        auto ws = Window::visibleWindows();
        for (auto it = ws.rbegin(); it != ws.rend(); ++it)
            if ((*it)->hitTest((*it)->convertPointFrom(p, nullptr), nullptr)) return *it;
        return ws.empty() ? nullptr : ws.back();
    }

    void touch(uint64_t id, TouchPhase phase, Point p) {
        Window* w = nullptr;
        if (phase == TouchPhase::Began) {
            w = windowAt(p);
            if (!w) return;
            owners_[id] = w;
        } else {
            auto it = owners_.find(id);
            if (it == owners_.end()) return;
            w = it->second;
            bool alive = false;
            for (Window* x : Window::allWindows()) alive = alive || x == w;
            if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) owners_.erase(it);
            if (!alive) return;
        }
        w->handleTouches({{id, phase, p, compat::now()}});
    }

    void rotate(int step) {
        static const Orientation order[] = {Orientation::Portrait, Orientation::LandscapeRight,
                                            Orientation::PortraitUpsideDown, Orientation::LandscapeLeft};
        int i = 0;
        for (int k = 0; k < 4; ++k)
            if (order[k] == Screen::main().orientation()) i = k;
        Orientation next = order[(i + step + 4) % 4];
        if (Window* w = Window::keyWindow()) w->deviceDidRotate(next);
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT:
            case SDL_WINDOWEVENT:
                if (auto event = hostEventFromSdl(e)) {
                    deliver(*event);
                    if (*event == HostEvent::Closed) close();
                } else if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                    drawnGeneration_ = 0;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                    mouseDown_ = true, touch(1, TouchPhase::Began, toPoints(e.button.x, e.button.y));
                break;
            case SDL_MOUSEMOTION:
                if (e.motion.which != SDL_TOUCH_MOUSEID && mouseDown_)
                    touch(1, TouchPhase::Moved, toPoints(e.motion.x, e.motion.y));
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT && mouseDown_)
                    mouseDown_ = false, touch(1, TouchPhase::Ended, toPoints(e.button.x, e.button.y));
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                TouchPhase ph = e.type == SDL_FINGERDOWN ? TouchPhase::Began
                                : e.type == SDL_FINGERUP ? TouchPhase::Ended
                                                         : TouchPhase::Moved;
                touch(100 + uint64_t(e.tfinger.fingerId), ph, toPoints(e.tfinger.x * width_, e.tfinger.y * height_));
                break;
            }
            case SDL_TEXTINPUT: Window::sendText(e.text.text); break;
            case SDL_SYSWMEVENT:
                if (x11_ && e.syswm.msg) x11_->noteEvent(*e.syswm.msg);
                break;
            case SDL_KEYDOWN: {
                bool ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
                switch (e.key.keysym.sym) {
                    case SDLK_BACKSPACE: Window::sendKey(Key::Backspace); break;
                    case SDLK_RETURN:
                    case SDLK_KP_ENTER: Window::sendKey(Key::Return); break;
                    case SDLK_LEFT: ctrl ? rotate(-1) : Window::sendKey(Key::Left); break;
                    case SDLK_RIGHT: ctrl ? rotate(1) : Window::sendKey(Key::Right); break;
                    case SDLK_HOME: Window::sendKey(Key::Home); break;
                    case SDLK_END: Window::sendKey(Key::End); break;
                    case SDLK_ESCAPE: Window::sendKey(Key::Escape); break;
                    case SDLK_TAB: Window::sendKey(Key::Tab); break;
                    case SDLK_a:
                        if (ctrl) Window::sendKey(Key::SelectAll);
                        break;
                    default: break;
                }
                break;
            }
            default: break;
        }
    }

    double zoom_;
    bool inited_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::unique_ptr<detail::X11Present> x11_;
    bool frameBuffer_ = false;  // shown through the window's frame buffer, without a renderer
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
    cairo_surface_t* surface_ = nullptr;
    static constexpr double kFrameAllowance = 40;  // title bar, when the frame's size is unknown
    bool fit_ = false;
    cairo_t* cr_ = nullptr;
    std::unique_ptr<Canvas> canvas_;
    uint64_t drawnGeneration_ = 0;
    bool mouseDown_ = false;
    std::map<uint64_t, Window*> owners_;
};

}  // namespace

std::optional<HostEvent> hostEventFromSdl(const SDL_Event& e) {
    if (e.type == SDL_QUIT) return HostEvent::Closed;
    if (e.type != SDL_WINDOWEVENT) return std::nullopt;
    switch (e.window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: return HostEvent::FocusGained;
    case SDL_WINDOWEVENT_FOCUS_LOST: return HostEvent::FocusLost;
    case SDL_WINDOWEVENT_MINIMIZED: return HostEvent::Minimized;
    case SDL_WINDOWEVENT_HIDDEN: return HostEvent::Hidden;
    case SDL_WINDOWEVENT_RESTORED: return HostEvent::Restored;
    case SDL_WINDOWEVENT_SHOWN: return HostEvent::Shown;
    case SDL_WINDOWEVENT_CLOSE: return HostEvent::Closed;
    default: return std::nullopt;
    }
}

double fitZoom(Size points, Size usable, double decoration) {
    if (points.width <= 0 || points.height <= 0) return 1;
    const double room = std::max(0.0, usable.height - decoration);
    return std::min({1.0, std::max(0.0, usable.width) / points.width, room / points.height});
}

std::unique_ptr<Display> openWindowDisplay(std::string* error, double zoom) {
    auto d = std::make_unique<SdlDisplay>(zoom);
    if (!d->open(error)) return nullptr;
    return d;
}

}  // namespace kit
