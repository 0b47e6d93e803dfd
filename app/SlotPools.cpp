/*
 * Hands out the lowest free number of one of two pools; scan and store share one lock hold, so two
 * threads cannot take the same slot.
 */
#include "app/SlotPools.h"

#include <algorithm>

int SlotPools::getValidSlot(bool decoder) {
    Pool& p = pool(decoder);
    std::lock_guard guard(p.lock);
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!p.used[slot]) {
            p.used[slot] = true;
            return slot;
        }
    }
    return -1;
}

void SlotPools::freeSlot(bool decoder, int slot) {
    if (slot < 0 || slot >= kSlots) return;
    Pool& p = pool(decoder);
    std::lock_guard guard(p.lock);
    // No holder is recorded, so callers must release a slot only once.
    p.used[slot] = false;
}

int SlotPools::heldSlots(bool decoder) {
    Pool& p = pool(decoder);
    std::lock_guard guard(p.lock);
    return int(std::count(p.used.begin(), p.used.end(), true));
}
