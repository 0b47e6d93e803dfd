// The query builders of the larger command groups: configuration (Config.cgi, category 3),
// PTZ (Serial.cgi and PTZ.cgi, categories 2 and 4), push registration (categories 5, 6, 11,
// 12 and 24) and scenario rules (Rule.cgi, category 29). buildCGIPathQuery calls them; they
// are pure functions of the block and the environment, callable from any thread.
//
// Each answers 1 with the query set (empty: the path goes alone), or the call's result when no
// request is built: -5, or -60 for a zoom or focus command during a PTZ scroll.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "device/CGIInfo.h"

namespace device {

// What a query takes from outside the request block.
struct QueryEnvironment {
    bool ptzScrolling = false;  // the live view is scrolling PTZ (Serial.cgi zoom and focus wait)
    std::string pushAudioFile;  // the notification tone setting
    time_t now = 0;             // seconds since 1970, for LockTime
};

// Config.cgi. `returnData` is the caller's record; action 53 reads one enable byte per channel.
int configQuery(const ZKV::_tagZKV_CGIInfo& info, const void* returnData, std::string& query);
// Serial.cgi: frames of the PTZ head on the device's or a channel's serial line.
int serialQuery(const ZKV::_tagZKV_CGIInfo& info, const QueryEnvironment& env, std::string& query);
// PTZ.cgi: named commands, zoom to a point or area, presets.
int ptzQuery(const ZKV::_tagZKV_CGIInfo& info, std::string& query);
// Notify.cgi, IphoneConnect.cgi (directly or through SMSServer.cgi), the removal programs,
// GetKey.cgi and PushSetSound.cgi: both path and query.
int pushQuery(const ZKV::_tagZKV_CGIInfo& info, const QueryEnvironment& env, std::string& path, std::string& query);
// Rule.cgi.
int ruleQuery(const ZKV::_tagZKV_CGIInfo& info, std::string& query);

// The token as the devices want it: 32 bytes, "%02x" each, joined by commas.
std::string tokenText(const uint8_t (&token)[32]);
// The phone's local wall-clock time in seconds (UTC time plus the local offset in force at `now`,
// daylight saving included).
unsigned long localLockTime(time_t now);

constexpr const char* kPushAppID = "com_korvel_vistamoor_plus";

}  // namespace device
