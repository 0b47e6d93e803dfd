#include "tests/decode/view/ViewTestSupport.h"

#include <chrono>
#include <cstdlib>

#include "compat/Clock.h"

#include "kit/RunLoop.h"

namespace view_test {

bool runMainUntil(const std::function<bool()>& done, double seconds) {
    auto end = compat::now() + std::chrono::duration_cast<compat::Nanos>(std::chrono::duration<double>(seconds));
    while (!done()) {
        if (kit::RunLoop::main().runUntilIdle() == 0) {
            if (compat::now() > end) return done();
            compat::sleepMs(1);
        }
    }
    return true;
}

double meanDifference(const kit::Image& a, const std::vector<uint8_t>& rgba, int width, int height) {
    if (a.pixelWidth() != width || a.pixelHeight() != height) return -1;
    std::vector<uint8_t> mine = a.toRGBA();
    double sum = 0;
    for (size_t i = 0; i < mine.size(); ++i)
        if (i % 4 != 3) sum += std::abs(int(mine[i]) - int(rgba[i]));
    return sum / (double(width) * height * 3);
}

}  // namespace view_test
