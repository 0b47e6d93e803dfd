// The relay allowance state of a quota holder: a tile of the tablet live panel or a sub-item of
// a multi-device view (the cloud account has the same fields). The tunnel library's status
// reports write it on their own threads, so every field is atomic.
#pragma once

#include <atomic>
#include <cstdint>

struct NATTQuotaState {
    std::atomic<uint8_t> nattRetCode{0};  // 0 none, 1 time used up, 2 data used up, 3 own allowance in use
    std::atomic<bool> isOwnQuatoAccount{false};
    std::atomic<uint64_t> currentRemainingTime{0}, displayRemainingTime{0}, currentRemainingQuota{0};
    std::atomic<int32_t> lastUpdateTime{0};
};
