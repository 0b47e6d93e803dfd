// What the web-page screen asks of the program. Main thread unless said otherwise.
#pragma once

#include <memory>
#include <string>

namespace cloud {

class BrowserHost {
public:
    virtual ~BrowserHost() = default;

    // ---- (screen) operations below this line

    // ---- (bridge) operations below this line
};

}  // namespace cloud
