// The question a found device's hand-over asks of a device with a static address: reach it by
// its "Local IP" or by its "DDNS" name. The search screen and the network settings screen ask it.
#pragma once

#include <functional>
#include <memory>

#include "compat/Clock.h"
#include "kit/AlertController.h"
#include "kit/Timer.h"
#include "kit/ViewController.h"

namespace discovery {

// Shows the question over `owner` in its alert slots (msgAlert, isAlertShow) unless an alert
// shows already; unanswered, it closes by itself after `timeout`. An answer clears the slots
// and the timer first, then runs `choose` (true: "DDNS"). The slots and the timer belong to
// the owner: they are touched only while it exists.
void askSelectNetwork(kit::ViewController& owner, std::shared_ptr<kit::AlertController>& msgAlert, bool& isAlertShow,
                      std::shared_ptr<kit::Timer>& timer, compat::Nanos timeout, std::function<void(bool ddns)> choose);

}  // namespace discovery
