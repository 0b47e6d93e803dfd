// rtnetlink replies as the reachability monitor reads them, and the path chosen from them.
#include <cstddef>
#include <cstdint>

#include "kit/Reachability.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kit::NetworkSnapshot snapshot;
    kit::addRouteNetlinkMessages(data, size, snapshot);
    kit::evaluateNetworkPath(snapshot);
    return 0;
}
