// Inside kit only: a window's pixels shown through X11 shared memory. SDL's frame buffer does
// the same but waits for the server after every update (a round trip and a sleep per picture);
// here the server reports when it has read the memory, the report reaches us among SDL's own
// events, and the next draw waits for it only if it has not come yet, which at video rates it
// has.
#pragma once

#include <cstdint>
#include <memory>

struct SDL_Window;
struct SDL_SysWMmsg;

namespace kit::detail {

class X11Present {
public:
    // Null when the window is not an X11 one, or its server offers no shared memory with the
    // window's pixel layout (32-bit xRGB, the layout of cairo's RGB24).
    static std::unique_ptr<X11Present> open(SDL_Window* window);
    ~X11Present();
    X11Present(const X11Present&) = delete;
    X11Present& operator=(const X11Present&) = delete;

    // Memory for a window of this size (the old one is released); false when it can't be had.
    bool resize(int width, int height);
    uint8_t* pixels() const;
    int stride() const;
    int width() const;
    int height() const;

    // Returns once the server has read what the last show() sent, so the pixels may be
    // written (bounded: a server that never reports is not waited for past a quarter second).
    void waitUntilRead();
    // Sends a rectangle of the pixels to the window, without waiting.
    void show(int x, int y, int width, int height);
    // Every X event SDL passes on (SDL_SYSWMEVENT): the server's reports are among them.
    void noteEvent(const SDL_SysWMmsg& message);

private:
    struct State;
    explicit X11Present(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace kit::detail
