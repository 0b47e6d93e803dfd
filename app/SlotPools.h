// The decoder and recorder slot pools of the home screen: the decoding library's decoder and
// converter instances are numbered 0 to 255, and every view that decodes or records takes a
// number here and gives it back when it stops. Any thread; each pool has its own lock, held
// only for one scan or one store.
#pragma once

#include <array>
#include <mutex>

class SlotPools {
public:
    static constexpr int kSlots = 256;

    // The lowest free slot of the decoder pool (true) or the recorder pool (false), now taken;
    // -1 when the pool is full.
    int getValidSlot(bool decoder);
    // Gives a slot back; a number outside 0 to 255 (such as a failed take's -1) changes nothing.
    void freeSlot(bool decoder, int slot);
    // Slots of the pool taken and not given back.
    int heldSlots(bool decoder);

private:
    struct Pool {
        std::mutex lock;
        std::array<bool, kSlots> used{};
    };
    Pool& pool(bool decoder) { return decoder ? decSlot_ : recSlot_; }

    Pool decSlot_;  // decSlotUsed under decSlotLock
    Pool recSlot_;  // recSlotUsed under recSlotLock
};
