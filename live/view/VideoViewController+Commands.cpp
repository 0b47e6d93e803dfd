// The command dispatcher and the CGI command workers: every control's (action, parameter) goes
// out as SET_PARAMETER lines on the live session or as one device request on a worker, whose
// result returns to the main thread (finishCmdThread).
//
// Busy state: each CGI command counts in commandsInFlight_ from dispatch until its finishing on
// the main thread; bProcessCmd is set while the count is above 0, so it stays set until the last
// of several concurrent commands ends. Workers take no view lock while they send; they read the
// live state and write its per-channel bytes under the live state's own lock.
#include <cstring>
#include <thread>

#include "app/AddrItem.h"
#include "app/MultiItem.h"
#include "compat/Clock.h"
#include "compat/Log.h"
#include "compat/helpers.h"
#include "decode/view/VideoView.h"
#include "kit/AlertController.h"
#include "kit/Localized.h"
#include "kit/NavigationController.h"
#include "kit/RunLoop.h"
#include "live/view/CommandDispatch.h"
#include "live/view/JpegStreamController.h"
#include "live/view/MyPadVideoView.h"
#include "live/view/VideoViewController.h"

using namespace std::chrono_literals;

namespace {

// The webServerID value that the EPTZ hold for command 62, the LED request's subchannel and the
// EPTZ button test after a click compare against.
constexpr uint16_t kNVR = 98;

// The LAN address, account and families the worker copies into its request.
void entryFacts(const AddrItem& item, liveview::CommandFacts& f) {
    f.webServerID = item.webServerID;
    // Number flags count as set at exactly 1, so any other value reads as false; jpegStream below
    // instead takes any nonzero answer.
    f.recorder = item.isDVRServer == 1;
    f.hybrid = item.bHybridDVR == 1;
    f.jpegStream = server_is_jpeg_stream(item.webServerID) != 0;
    f.ipAddress = item.ipAddress();
    f.port = item.port();
    f.loginIpAddress = item.loginIpAddress();
    f.loginPort = item.loginPort;
    f.lanAddressValid = item.isGetIPValid;
    f.userName = item.userName();
    f.password = item.password();
    f.uuid = item.uuid();
    f.serverIP = item.serverIP();
    f.connectMethod = item.connectMethod;
    f.nattMethod = item.nattUsingMethod;
    f.deviceKind = item.deviceKind;
    f.streamPath = item.streamPath;
    f.supportProfile = item.supportProfile == 1;
    f.profileIndex = item.profileIndex;
    f.ptzCGIValid = item.ptzCGIValid == 1;
    f.alarmOutDuration = item.alarmOutDuration;
}

// The device record's lists and the channel row, read under the live state's lock.
void recordFacts(const app::_tagZKV_LiveCH& record, int channelIndex, liveview::CommandFacts& f) {
    f.ptzAddress = record.ptzAddress;
    f.ptzProtocol = record.ptzProtocol;
    const ZKV::_tagZKV_Capability& cap = record.capability;
    f.armed = cap.bRereDiziEnable == 1;
    f.capValid = cap.bValid == 1;
    f.serialPTZ = cap.bVideoServer == 1;
    f.hasRelayList = cap.pAlarmItem != nullptr;
    // The interface and channel fields are fixed arrays that may be filled to the last byte, so
    // strnlen bounds each copy instead of relying on a terminator.
    for (const ZKV::_tagZKV_AlarmItem* a = cap.pAlarmItem; a; a = a->pNext)
        f.relays.push_back({std::string(a->chInterface, strnlen(a->chInterface, sizeof a->chInterface)),
                            std::string(a->chChannel, strnlen(a->chChannel, sizeof a->chChannel))});
    // A door's title is pName; the title being given waits in pSpare.
    for (const ZKV::_tagZKV_DoorItem* d = cap.pDoorItem; d; d = d->pNext)
        f.doors.push_back({d->doorIndex, d->pSpare ? d->pSpare : ""});
    // All 64 source types are copied, even without a current channel, because cmdThread later
    // looks one up by the request's own subchannel when it sends a stop.
    for (int i = 0; i < 64; ++i) f.sourceTypeOf[i] = cap.ch[i].sourceType;
    f.channelIndex = channelIndex;
    // A device-wide command may arrive with -1. It then has the device's lists above, and its
    // per-channel facts keep their initial values.
    if (channelIndex < 0 || channelIndex >= 64) return;
    const ZKV::_tagZKV_CapabilityCH& row = cap.ch[channelIndex];
    // Copies the leading bytes of the channel row, so a flag's number is its byte offset in the
    // row. Reordering the row's fields would shift the numbers used here, in applyStateChange and
    // in the EPTZ test of cmdThread.
    std::memcpy(f.flags, &row, sizeof f.flags);
    f.dccsDevice.assign(row.chDCCSDevice, strnlen(row.chDCCSDevice, sizeof row.chDCCSDevice));
    f.pictureWidth = record.imageInfo[channelIndex].imgWidth;
    f.pictureHeight = record.imageInfo[channelIndex].imgHeight;
    const ZKV::_tagDVRDeviceRow& dvr = record.dvrData.device.row[channelIndex];
    f.dvrDeviceID = dvr.deviceID;
    f.dvrDeviceType = dvr.deviceCode;
    f.dvrBaudRate = dvr.baudRate;
}

// Writes into the record what stateAfterSuccess derived from an accepted command. The caller holds
// the record while this runs, and passes the channel index found before the request was sent.
void applyStateChange(const liveview::StateChange& s, app::_tagZKV_LiveCH& record, int channelIndex) {
    ZKV::_tagZKV_Capability& cap = record.capability;
    if (s.armedToggle) cap.bRereDiziEnable = cap.bRereDiziEnable ? 0 : 1;
    // doorRenamed counts positions in the list from 1 and is not the doorIndex: 2 means the second
    // node. Zero or less means no rename.
    if (s.doorRenamed > 0) {
        int n = 1;
        for (ZKV::_tagZKV_DoorItem* d = cap.pDoorItem; d; d = d->pNext, ++n) {
            if (n != s.doorRenamed) continue;
            // The old title is freed and the waiting one moves over with its ownership. pSpare
            // must be cleared, or two pointers would own the same text.
            delete[] d->pName;
            d->pName = d->pSpare;
            d->pSpare = nullptr;
        }
    }
    // The arming and door changes above belong to the device and are kept even with no channel;
    // what follows needs a valid row.
    if (channelIndex < 0 || channelIndex >= 64) return;
    ZKV::_tagZKV_CapabilityCH& row = cap.ch[channelIndex];
    auto* flags = reinterpret_cast<uint8_t*>(&row);
    if (s.focusZone) row.focusZone.location = uint8_t(s.value);
    // A flag number is a byte offset, so 0 is a real flag and a negative number means none. With
    // toggle the stored byte flips, whatever its nonzero value was: 3 becomes 0, and 0 becomes 1.
    if (s.flag >= 0) flags[s.flag] = s.toggle ? (flags[s.flag] ? 0 : 1) : uint8_t(s.value);
    if (s.flag2 >= 0) flags[s.flag2] = uint8_t(s.value2);
}

}  // namespace

// An empty sender restores the request engine. Workers copy the sender under the same lock when
// they start, so a command already running keeps the one it took.
void VideoViewController::setCommandSender(liveview::CommandSender sender) {
    std::lock_guard guard(commandLock_);
    commandSender_ = sender ? std::move(sender) : liveview::CommandSender(&liveview::sendWithRequestEngine);
}

// Gathers what the view knows into a DispatchInput, lets planDeviceCommand choose the route, then
// carries it out. During a rotation the command is dropped, not queued.
void VideoViewController::sendDeviceCommand(int actionID, int params, int from, bool, bool seq, bool autoMove) {
    using namespace liveview;
    if (bRotating) {
        vm_log("???sendDeviceCommand:bRotating");
        return;
    }
    vm_log("sendDeviceCommand:actionID=%d, cmdID=%d", actionID, params);
    // A transport command for RTSP playback is consumed here, before the sequence timer or the
    // last-command members are touched.
    if (handleRTSPPlaybackTransport(actionID, params)) return;
    // Any command that does not come from the sequence itself stops a running sequence.
    if (bSeqTimerRun && !seq) invalidateTimer(seqTimer, bSeqTimerRun);
    // These members hold the latest command. cmdThread and finishCmdThread read them only when
    // they are given no command object.
    iCmdActionID = actionID;
    iCmdIndex = params;
    bPTZGestureCmd = from != 0;

    DispatchInput in;
    in.action = actionID;
    in.params = params;
    in.gesture = from != 0;
    in.autoMove = autoMove;
    in.joystickMoving = bJoystickCmd;
    in.sequenceCall = true;  // the sequence was handled above
    in.tablet = host_->isPad();
    std::shared_ptr<AddrItem> item;
    if (in.tablet) {
        item = padSingleTile(nullptr);
        in.tabletSingleTile = item != nullptr;
    } else {
        item = liveCurAddrItem();
    }
    // On a tablet a command needs one tile to address; without it nothing is sent and no busy
    // state is set.
    if (in.tablet && !in.tabletSingleTile) return;

    std::lock_guard guard(lockThreadSync);
    int channelIndex = -1;
    // channelIndex is counted from 0 and is handed on to handleEPTZCommand by the EPTZ route. The
    // record is scoped to the inner if, so it is let go before lockRecord is called further down.
    if (getCurrentAddrItem()) {
        if (auto record = getCurrentCHInfo(&channelIndex); record && channelIndex >= 0 && channelIndex < 64) {
            in.channelRecord = true;
            in.channelEPTZ = record->capability.ch[channelIndex].bEPTZ == 1;
        }
    }
    std::shared_ptr<MultiSubItem> chosen;
    // The chosen sub item matters only when there is no single device entry to read the channel
    // and stream path from.
    if (!item) chosen = curSubItem();
    if (item) {
        // A tablet tile sends on its own live channel, while the phone's single device uses 1.
        // Live channels count from 1 and records from 0, so loginCH 3 reads record 2.
        in.liveChannel = in.tablet ? item->loginCH.load() : 1;
        in.streamPath = item->streamPath;
        if (currentDisplayMode() == 1)
            if (auto record = liveInfo_.lockRecord(in.tablet ? item->loginCH - 1 : 0)) in.currentChannel = record->curChannel;
        in.frameCtrlFlag = item->bFrameCtrlFlag == 1;
        in.frameCtrlOff = item->bFrameCtrlOff != 0;
        in.frameCtrlChannel = in.liveChannel;
    } else if (chosen) {
        in.liveChannel = chosen->loginCH;
        in.currentChannel = chosen->subCH;
        in.streamPath = chosen->singleStreamPath;
    }
    if (!item && actionID == kActionPTZ && params == kPTZFrameRateCtrl) {
        // A view of one device's channels switches that device; any other only in single view.
        std::shared_ptr<MultiSubItem> sub;
        auto multi = curMultiItem();
        if (multi && multi->bAllSameDevice && !multi->subItems.empty()) sub = multi->subItems.front();
        else if (currentDisplayMode() == 1) sub = chosen;
        if (auto device = sub ? sub->childItem.lock() : nullptr) {
            in.frameCtrlFlag = device->bFrameCtrlFlag == 1;
            in.frameCtrlOff = device->bFrameCtrlOff != 0;
            in.frameCtrlChannel = sub->loginCH;
        }
    }

    const DispatchPlan plan = planDeviceCommand(in);
    if (plan.showIcon) showPTZIcon(actionID, params, plan.iconGesture);
    switch (plan.route) {
    // Parameter lines go straight out on the live session, with no worker, no count in flight and
    // no finishing.
    case DispatchRoute::SetParameter: liveview::sendParameters(calls_, plan.channel, plan.lines); break;
    case DispatchRoute::EPTZ: handleEPTZCommand(channelIndex, false); break;
    case DispatchRoute::Switch: switchCutModeCommand(params, from != 0); break;
    case DispatchRoute::CGI: {
        // Counted before the worker starts, because the worker's end takes one off again on the
        // main thread.
        ++commandsInFlight_;
        bProcessCmd = true;
        // cmdThread takes its starting result from here, so a worker that finds no device entry
        // ends with this value.
        iNetworkRet = 1;
        // Navigation touches stay off until navigationBack in finishCmdThread turns them on again.
        setNavigationTouches(false);
        if (actionID == kActionPTZ && params == 62 && item && item->webServerID == kNVR) {
            // Holds bSkipEPTZStatus for three seconds after this click. The delayed call keeps a
            // weak pointer, so it neither prolongs the controller's life nor runs after its end.
            bSkipEPTZStatus = true;
            std::weak_ptr<VideoViewController> weak =
                std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
            kit::RunLoop::main().postDelayed(3s, [weak] {
                if (auto self = weak.lock()) self->bSkipEPTZStatus = false;
            });
        }
        // The worker gets its own copy of the command, since another dispatch may overwrite
        // iCmdActionID and iCmdIndex while this one is still sending.
        auto command = std::make_shared<CmdParamsObj>();
        command->cmdActionID = actionID;
        command->cmdIndex = params;
        command->cmdGesture = bPTZGestureCmd;
        command->cmdAutoMove = autoMove;
        if (autoMove) {
            command->cmdXSpeed = xAMSpeed;
            command->cmdYSpeed = yAMSpeed;
        }
        host_->setIsNetworkBusy(true);
        startCommandWorker(command);
        if (auto record = liveInfo_.lockRecord(in.tablet && item ? item->loginCH - 1 : 0)) record->swipeCount = 0;
        break;
    }
    case DispatchRoute::Refused:
    case DispatchRoute::Ignored:
    case DispatchRoute::Nothing: break;
    }
}

void VideoViewController::startCommandWorker(std::shared_ptr<liveview::CmdParamsObj> command) {
    startViewWorker([command](VideoViewController& self) { self.cmdThread(command); });
}

// Runs on a worker: copies the facts, builds and sends the request with any follow-ups, writes the
// accepted change into the live state, and posts the ending to the main thread. Closing the view
// breaks out of the sending but still reaches that post, so the count in flight goes down.
void VideoViewController::cmdThread(std::shared_ptr<liveview::CmdParamsObj> command) {
    using namespace liveview;
    if (!command) {
        command = std::make_shared<CmdParamsObj>();
        command->cmdActionID = iCmdActionID;
        command->cmdIndex = iCmdIndex;
        command->cmdGesture = bPTZGestureCmd;
    }
    const int action = command->cmdActionID;
    const int requested = command->cmdIndex;  // the request turns a layout code into its key
    std::string deviceText;
    int result = iNetworkRet;
    int channelIndex = -1;
    bool clickPass = false;
    auto item = getCurrentAddrItem();
    CommandSender sender;
    {
        // The lock covers only the copy, so setCommandSender never waits for a request to finish.
        std::lock_guard guard(commandLock_);
        sender = commandSender_;
    }
    auto pause = [](int ms) { compat::sleepMs(ms); };

    if (item && action == kActionSwitch && server_is_jpeg_stream(item->webServerID)) {
        // The JPEG-stream devices' remote keys go through their own stream controller: the
        // phone's, or the one of the tile shown alone.
        std::shared_ptr<PadJpegStream> controller = jpegStreamController();
        if (host_->isPad()) {
            const std::shared_ptr<MyPadVideoView> tile = padSingleView();
            controller = tile ? tile->jpegStreamController : nullptr;
        }
        const auto jpeg = std::dynamic_pointer_cast<JpegStreamController>(controller);
        const ZKV::_tagZKVJPG_Request request{1, 0, 0, remoteKeyOf(requested)};
        // Without a controller of the JPEG kind the result is 0, which the finishing handles as a
        // failed command.
        result = jpeg && jpeg->CGIRequest(&request) ? 1 : 0;
    } else if (item) {
        CommandFacts facts;
        entryFacts(*item, facts);
        facts.ptzSpeedStep = host_->ptzSpeedStep();
        facts.cloudAccount = host_->cloudAccountName();
        facts.presetSet = bPresetSet;
        // A tablet's tile keeps its own preset type.
        const std::shared_ptr<MyPadVideoView> tile = host_->isPad() ? padSingleView() : nullptr;
        facts.presetSetType = tile ? tile->presetSetType.load() : presetSetType.load();
        facts.joystickMoving = bJoystickCmd;
        // These actions concern the device rather than one channel. When no channel record is
        // found they fall back to the device's record with index -1, which limits recordFacts and
        // applyStateChange to the device part.
        const bool deviceWide = action == kActionSwitch || action == kActionAlarmOut || action == kActionDoor;
        {
            app::LiveCHRef record = getCurrentCHInfo(&channelIndex);
            if (!record && deviceWide) {
                channelIndex = -1;
                record = liveInfo_.lockRecord(host_->isPad() ? item->loginCH - 1 : 0);
            }
            // The record reference ends with this block, so the live state is not held while the
            // request is on the network.
            if (record) recordFacts(*record, channelIndex, facts);
        }
        auto info = std::make_unique<ZKV::_tagZKV_CGIInfo>();
        // The loop goes round again only for a picture click, whose second request is built with
        // clickPass set; every other path breaks out. The facts are not read again for that pass.
        for (;;) {
            CommandMarks marks = fillCommandRequest(*command, facts, clickPass, *info);
            attachOwnedTexts(marks, *info);
            // No request is needed or allowed here, and the marks already carry the result to
            // report.
            if (!marks.send) {
                result = marks.result;
                break;
            }
            if (bCloseView_) break;
            result = sender(*info, deviceText);
            if (bCloseView_) break;
            if (marks.cgiZoomStop && result == 1) {
                pause(200);
                // The stop goes out as a copy so that info keeps the original command index, which
                // the tests below still read. Its reply does not change the result.
                ZKV::_tagZKV_CGIInfo stop = *info;
                stop.parameter.cmd.commandIndex = kPTZStop;
                std::string ignored;
                sender(stop, ignored);
            }
            // A stop that ends a gesture is sent a second time once the first is accepted, and the
            // second reply becomes the result.
            if (result == 1 && command->cmdGesture && info->parameter.cmd.commandIndex == kPTZStop)
                result = sender(*info, deviceText);
            // From here on -60 counts as success, so the follow-ups and the state change below run
            // for it; the two resends above saw the raw code.
            if (result == -60) result = 1;
            // The device's text is kept only for -18, so that text from other results does not
            // reach the failure alert.
            if (result != -18) deviceText.clear();

            if (result == 1 && marks.click) {
                // On a channel with EPTZ on, the click is answered by switching EPTZ on the main
                // thread instead of by a second request. The flag is the one copied before
                // sending.
                if (facts.flags[kFlagEPTZ] == 1) {
                    postToMain([channelIndex](VideoViewController& self) { self.handleEPTZCommand(channelIndex, true); });
                    break;
                }
                pause(1000);
                clickPass = true;
                continue;
            }
            if (result == 1 && marks.stop) {
                if (info->iCGICatagoryID == 2) {
                    // Read before makeStopRequest rewrites the request. The subchannel counts from
                    // 1: on a hybrid device, 5 is treated as an IP channel when sourceTypeOf[4] is
                    // not 0.
                    const int sub = info->parameter.cmd.subChannel;
                    const bool hybridIP = facts.hybrid && sub >= 1 && sub <= 64 && facts.sourceTypeOf[sub - 1] != 0;
                    makeStopRequest(*info);
                    std::string ignored;
                    // An IP channel of a hybrid device gets one stop, delayed only if the command
                    // was itself a stop. Others get a stop after 200 ms and, if that is accepted,
                    // another 200 ms later. These replies are ignored, so the command still
                    // reports success.
                    if (hybridIP) {
                        if (command->cmdIndex == kPTZStop) pause(200);
                        sender(*info, ignored);
                    } else {
                        pause(200);
                        if (sender(*info, ignored) == 1) {
                            pause(200);
                            sender(*info, ignored);
                        }
                    }
                }
            } else if (action == kActionLEDAuto && result == 1) {
                bool ledAuto = false;
                if (auto record = getCurrentCHInfo(nullptr); record && channelIndex >= 0)
                    ledAuto = record->capability.ch[channelIndex].bLEDAuto != 0;
                // With LED auto off, the change needs this second request as well. It is built on
                // a copy of the first, and its reply does not affect the result.
                if (!ledAuto) {
                    ZKV::_tagZKV_CGIInfo led = *info;
                    led.iCGICatagoryID = 2;
                    led.iCGIActionID = 7;
                    led.parameter.cmd.commandIndex = 311;
                    led.parameter.cmd.value = 0;
                    led.parameter.cmd.turbo = 1;
                    // The channel index counts from 0 and the request from 1, so index 4 is sent
                    // as 5; for other servers the subchannel is 0.
                    led.parameter.cmd.subChannel = facts.webServerID == kNVR ? channelIndex + 1 : 0;
                    led.parameter.cmd.deviceID = facts.ptzAddress;
                    led.parameter.cmd.deviceType = facts.ptzProtocol;
                    std::string ignored;
                    sender(led, ignored);
                }
                // The new flag is the opposite of the one read before the second request. The
                // record is fetched again because it was not held during the send.
                if (auto record = getCurrentCHInfo(nullptr); record && channelIndex >= 0)
                    record->capability.ch[channelIndex].bLEDAuto = ledAuto ? 0 : 1;
            } else if (result == 1) {
                const StateChange change = stateAfterSuccess(*command, *info);
                // Fetched anew, since the record was released before the request went out. If it
                // is gone, the change is dropped while the command still counts as successful.
                app::LiveCHRef record = getCurrentCHInfo(nullptr);
                if (!record && deviceWide) record = liveInfo_.lockRecord(host_->isPad() ? item->loginCH - 1 : 0);
                if (record) applyStateChange(change, *record, channelIndex);
            } else if (result == -58 && command->cmdIndex == kPTZStop && info->parameter.cmd.autoMoveOn) {
                pause(200);
                result = sender(*info, deviceText);
            } else if (action == kActionSwitch) {
                if (auto record = liveInfo_.lockRecord(host_->isPad() ? item->loginCH - 1 : 0)) record->swipeCount = 0;
            }
            break;
        }
    }
    // Stored before the post, because finishCmdThread reads the result from this member.
    iNetworkRet = result;
    // A door rename the device refused: the panel shows the stored name again.
    if (action == kActionDoor && command->cmdIndex % 1000 == 0 && result != 1) {
        // A rename is coded as a multiple of 1000 with the door counted from 1: 3000 is the rename
        // of door index 2.
        const int door = command->cmdIndex / 1000 - 1;
        postToMain([door](VideoViewController& self) { self.handleUpdateNameFailResult(door); });
    }
    // The finishing reads the layout the dispatcher asked for.
    if (action == kActionSwitch) command->cmdIndex = requested;
    // Two kinds of command have no finishing: an auto move step other than the stop, and an image
    // setting that has a pZirkItem but no pData.
    const bool ends = (command->cmdAutoMove && command->cmdIndex != kPTZStop) ||
                      (action == kActionImageSettings && command->pZirkItem && !command->pData);
    postToMain([command, deviceText, ends](VideoViewController& self) {
        if (!deviceText.empty()) self.cmdErrorMessage = deviceText;
        if (ends) {
            // No finishing for these: only the count of commands in flight ends.
            if (--self.commandsInFlight_ <= 0) self.bProcessCmd = false;
            return;
        }
        self.finishCmdThread(command);
    });
}

// Runs on the main thread and picks one ending by result and command: closing, auto move stop,
// Zirk reset, another screen on top, success, -10, or failure. Branches that do not return share
// the cleanup at the bottom.
void VideoViewController::finishCmdThread(std::shared_ptr<liveview::CmdParamsObj> command) {
    using namespace liveview;
    host_->setIsNetworkBusy(false);
    // Only the command that brings the count to 0 clears bProcessCmd. The count is then put back
    // to 0, so a finishing without a matching dispatch cannot leave it negative.
    const bool last = --commandsInFlight_ <= 0;
    if (last) commandsInFlight_ = 0;
    auto ended = [&] {
        if (last) bProcessCmd = false;
    };
    // Only the phone gets its navigation touches back here, and only with no animation view
    // current.
    auto navigationBack = [&] {
        if (!host_->isPad() && curAnimationView_ == 0) setNavigationTouches(true);
    };
    // An empty message shows nothing. commandMessages records the unlocalized text, and only if no
    // base alert was already up.
    auto alert = [&](const std::string& message) {
        if (message.empty()) return;
        if (!bBaseAlertShow) commandMessages.push_back(message);
        showBaseAlert(kit::localized(message), nullptr);
    };
    const int result = iNetworkRet;
    const int action = command ? command->cmdActionID : int(iCmdActionID);
    const int params = command ? command->cmdIndex : int(iCmdIndex);
    if (bCloseView_) {
        ended();
    } else if (command && command->cmdAutoMove) {
        // Other auto move steps were ended in cmdThread, so a stop is what normally arrives. The
        // early return leaves the preset mark and the error text alone.
        if (params == kPTZStop) {
            ended();
            navigationBack();
        }
        return;
    } else if (action == kActionImageSettings && command && command->pData) {
        ended();
        navigationBack();
        host_->hideActivityView();
        finishZirkReset(result);
        alert(result == -63 ? "Forbidden!" : result == 1 ? "Recover Zirk success!" : "Command sending error!");
    } else if (auto* nav = navigationController(); !host_->isPad() && nav && nav->topViewController() != this) {
        bPresetSet = false;
        ended();
        return;
    } else if (result == 1) {
        if (action == kActionSwitch) leaveSingleChannelAfterKey(params);
        // Setting a preset only confirms with the alert below and skips the refresh. bPresetSet is
        // therefore cleared at the end, after both tests.
        if (!(action == kActionPTZ && bPresetSet)) refreshAfterCommand(action, params);
        if (action == kActionPTZ && bPresetSet) {
            if (myView) myView->ResetPtzDraw();
            if (!bBaseAlertShow) {
                commandMessages.push_back("Set success!");
                showBaseAlert(kit::localized("Set success!"), nullptr);
                if (baseAlert) baseAlert->setAlertTitle(kit::localized("Preset"));
                std::weak_ptr<VideoViewController> weak =
                    std::static_pointer_cast<VideoViewController>(weak_from_this().lock());
                // The confirmation closes itself after two seconds; the weak pointer lets the
                // controller go in the meantime.
                kit::RunLoop::main().postDelayed(2s, [weak] {
                    if (auto self = weak.lock()) self->performDismissAlert();
                });
            }
        } else if (action == kActionPTZ && params == 62) {
            // A picture click on an EPTZ channel switched EPTZ from the worker.
            auto entry = getCurrentAddrItem();
            const ZKV::_tagZKV_CapabilityCH* row = zirkChannelRow();
            if (entry && entry->webServerID != kNVR && row && row->bEPTZ == 1) showEPTZButton();
        }
        ended();
    } else if (result == -10) {
        // The busy state ends first, then -10 is handled as a memory warning, without an alert.
        ended();
        host_->handleMemoryWarning();
    } else {
        // The controls are refreshed before the alert, whose message is chosen from the result
        // code and the device text that cmdThread kept.
        refreshAfterFailedCommand(action, params);
        alert(commandFailureMessage(result, cmdErrorMessage));
        if (myView) myView->ResetPtzDraw();
        ended();
    }
    cmdErrorMessage.clear();
    bPresetSet = false;
    navigationBack();
}

// The flag is tested first, so a timer that fires after the alert has already gone does nothing.
void VideoViewController::performDismissAlert() {
    if (!bBaseAlertShow) return;
    bBaseAlertShow = false;
    if (baseAlert) baseAlert->dismiss(false);
    baseAlert.reset();
}
