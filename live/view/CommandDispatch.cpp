/*
 * Decides what a device command should lead to without carrying it out: the answer is a plan with
 * a route, the icon to show and, for parameter changes, a channel and key-value lines. Conditions
 * that hold for every action are checked first, then the action picks the route. A plan can leave
 * with its default route when a needed channel, name or record is absent.
 */
#include "live/view/CommandDispatch.h"

#include <algorithm>
#include <iterator>

#include "compat/helpers.h"

namespace liveview {

namespace {

// Actions whose commands show the feedback icon (action 7 except the stop).
constexpr int kIconActions[] = {kActionPictureClick, kActionRecorderKey, kActionManualRecord, kActionIR,
                                kActionDigitalPTZ,   kActionAlarmOut,    kActionLEDAuto,      kActionFocusZone,
                                kActionProfile,      kActionResolution,  kActionStreamPath,   kActionDoor};

// The four straight directions: their icon always counts as a gesture.
bool straightMove(int params) { return params == 54 || params == 55 || params == 57 || params == 58; }

}  // namespace

bool commandHasIcon(int action, int params) {
    if (action == kActionPTZ) return params != kPTZStop;
    return std::find(std::begin(kIconActions), std::end(kIconActions), action) != std::end(kIconActions);
}

// The bounds must match the table's three entries. Any other path gives null, which the planner
// takes as nothing to send.
const char* streamPathName(int path) {
    static const char* const kNames[] = {"MOBILE", "PC", "RECORD"};
    return path >= 0 && path <= 2 ? kNames[path] : nullptr;
}

DispatchPlan planDeviceCommand(const DispatchInput& in) {
    DispatchPlan plan;
    // Leaves before `stopSequence` is set, so a refused command does not interrupt a running
    // sequence; an ignored one on the tablet, further down, still carries that request.
    if (in.rotating) {
        plan.route = DispatchRoute::Refused;
        return plan;
    }
    plan.stopSequence = !in.sequenceCall;
    if (in.tablet && !in.tabletSingleTile) {
        plan.route = DispatchRoute::Ignored;
        return plan;
    }
    // The icon is settled before the route, so a plan may show one even if no route is chosen
    // below, as for a move without a channel record. A straight move such as 54 is marked as a
    // gesture even when the input was not one.
    if (commandHasIcon(in.action, in.params) && !in.autoMove && !in.joystickMoving) {
        plan.showIcon = true;
        plan.iconGesture = in.action == kActionPTZ && straightMove(in.params) ? true : in.gesture;
    }

    // Channels count from 1 here. With a lower channel the plan stays untouched, so the route
    // changes only together with its channel and lines.
    auto setParameter = [&](int channel, std::vector<std::pair<std::string, std::string>> lines) {
        if (channel < 1 || lines.empty()) return;
        plan.route = DispatchRoute::SetParameter;
        plan.channel = channel;
        plan.lines = std::move(lines);
    };

    switch (in.action) {
    case kActionPTZ:
        // Handled ahead of the channel record test because it uses its own channel. The line sent
        // is the opposite of the present state: `frameCtrlOff` true gives "ON".
        if (in.params == kPTZFrameRateCtrl) {
            if (in.frameCtrlFlag)
                setParameter(in.frameCtrlChannel, {{"FrameRateCtrl", in.frameCtrlOff ? "ON" : "OFF"}});
            return plan;
        }
        if (!in.channelRecord) return plan;
        // Values 30 and 31 take this route only as a gesture on a channel with EPTZ; otherwise
        // they go on to CGI like other moves.
        if (in.params == kPTZEPTZ || ((in.params == 30 || in.params == 31) && in.gesture && in.channelEPTZ)) {
            plan.route = DispatchRoute::EPTZ;
            return plan;
        }
        plan.route = DispatchRoute::CGI;
        return plan;
    case kActionProfile:
        // The parameter counts from 0 and the device line from 1, so 0 is sent as profile "1".
        setParameter(in.liveChannel, {{"profile", std::to_string(in.params + 1)}});
        return plan;
    case kActionResolution:
        if (const char* name = resolution_name_lower(in.params)) setParameter(in.liveChannel, {{"resolution", name}});
        return plan;
    case kActionStreamPath:
        if (const char* path = streamPathName(in.streamPath))
            setParameter(in.liveChannel, {{"video_ch", std::to_string(in.currentChannel)}, {"video_source", path}});
        return plan;
    case kActionSwitch:
        plan.route = DispatchRoute::Switch;
        return plan;
    default:
        plan.route = DispatchRoute::CGI;
        return plan;
    }
}

}  // namespace liveview
