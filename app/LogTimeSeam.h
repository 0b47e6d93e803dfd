// The log screens (the device event list, the face and plate lists) as parents of the download
// time page's search modes. The page lives with the download pages; the screens live in other
// folders, so each reaches the other through these. Main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/SystemTimeRec.h"

namespace ZKV {
struct _tagZKV_FR;
}

// The event list behind the page's event search time mode.
class DLTimeEventParent {
public:
    virtual ~DLTimeEventParent() = default;
    // startTime: seconds since 1970; none until the list or the page sets one.
    virtual std::optional<int64_t> startTime() const = 0;
    virtual void setStartTime(int64_t seconds) = 0;
    virtual bool isSearchAction() const = 0;
    virtual void setIsSearchAction(bool on) = 0;
    // Stores a changed dlResolution of the entry (the page's resolution segment changes it).
    virtual void saveResolutionChanged() = 0;
    // The event types the device offers (its eventTypeArr) and the list's on ("1") / off ("0")
    // choice of each, which the page's "Group" segment edits.
    virtual std::vector<std::string> eventTypeArr() const = 0;
    virtual std::map<std::string, std::string>& dicEventType() = 0;
    // The list shares the playback calendar's screen: the page pops from the calendar's
    // navigation instead of the list's.
    virtual bool isCalendarMode() const { return false; }
};

// The face list behind the page's face log search, plate log search and face log settings
// modes.
class DLTimeFaceParent {
public:
    virtual ~DLTimeFaceParent() = default;
    virtual std::optional<int64_t> startTime() const = 0;  // seconds since 1970
    virtual void setStartTime(int64_t seconds) = 0;
    // getTimeInfo / setTimeInfo: the device's clock at the first log page, as a time record.
    virtual SYSTEMTIMERec getTimeInfo() const = 0;
    virtual void setTimeInfo(const SYSTEMTIMERec& time) = 0;
    // The log filters; an empty text clears one.
    virtual std::string getLogName() const = 0;
    virtual void setLogName(const std::string& name) = 0;
    virtual std::string getLogPlate() const = 0;
    virtual void setLogPlate(const std::string& plate) = 0;
    virtual void setIsSearchAction(bool on) = 0;
    // The face log settings' Apply: code 10 from the page's copy of the face settings.
    virtual void applyWithCommand(const ZKV::_tagZKV_FR& config) = 0;
};

// The settings form behind the page's plate modes: the effective end time of a plate entry
// ("%02d-%02d-%02d %02d:%02d:%02d") and its daily period ("%02d:%02d:%02d-%02d:%02d:%02d"),
// handed back whenever the page leaves.
class DLTimeDetailParent {
public:
    virtual ~DLTimeDetailParent() = default;
    virtual void setLPRValidTime(const std::string& text) = 0;
    virtual void setLPRPeriod(const std::string& text) = 0;
};
