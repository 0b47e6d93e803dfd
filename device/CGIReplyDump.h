// Text dumps of the reply records: one "field=value" line per field that is not zero or empty,
// rows as "ch[N]." or "row[N].", list nodes as "[N]." (counted from 1, in chain order), key and
// value chains as "pKeyValue=key=value". Used by the cgi tool and by tests that compare records
// with expected dumps.
#pragma once

#include <cstdint>
#include <string>

#include "device/CGIReplyRecords.h"

namespace device {

std::string dumpDVRData(const ZKV::_tagZKV_DVRDATA& r);
std::string dumpCameraSystem(const ZKV::_tagZKV_CameraSystem& r);
std::string dumpCameraTitles(const ZKV::_tagDVRCamera& r);
std::string dumpSNTP(const ZKV::_tagSNTP& r);
std::string dumpDetectionSwitches(const uint8_t (&switches)[64]);
std::string dumpWiFiNVRMisc(const ZKV::_tagZKV_WIFINVRMisc& r);
std::string dumpStringList(const ZKV::_tagZKV_StringLinkList* head);
std::string dumpFR(const ZKV::_tagZKV_FR& r);
std::string dumpLPR(const ZKV::_tagZKV_LPR& r);
std::string dumpCGIRet(const ZKV::_tagZKV_CGIRet& r);
std::string dumpRuleItems(const ZKV::_tagZKV_RuleItem* head);
std::string dumpRuleTimers(const ZKV::_tagZKV_RuleTimer* head);
std::string dumpRuleTemplates(const ZKV::_tagZKV_RuleTemplate* head);
std::string dumpRuleEventOrActions(const ZKV::_tagZKV_RuleEventOrAction* head);
std::string dumpEventLogList(const ZKV::_tagZKV_EventLogList& r);
std::string dumpRecordMap(const ZKV::_tagZKV_RecordMap& r);
std::string dumpEventTypeList(const ZKV::_tagZKV_EventTypeList& r);
std::string dumpHDDList(const ZKV::_tagZKV_HDDList& r);
std::string dumpUpGradeFW(const ZKV::_tagZKV_UpGradeFW& r);
std::string dumpLastFirmware(const ZKV::_tagZKV_LastFirmware& r);
std::string dumpAccount(const ZKV::_tagZKV_Account& r);
std::string dumpNVRHDDInfo(const ZKV::_tagZKV_NVRHDDInfo& r);
std::string dumpHDDPHYInfo(const ZKV::_tagZKV_HDDPHYInfo& r);
std::string dumpAlarmItems(const ZKV::_tagZKV_AlarmItem* head);
std::string dumpDoorItems(const ZKV::_tagZKV_DoorItem* head);
std::string dumpScanItems(const ZKV::_tagZKV_ScanItem* head);
std::string dumpWiFiSSID(const ZKV::_tagZKV_WiFiSSIDInfo& r);
std::string dumpHomeCtrl(const ZKV::_tagZKV_HomeCtrl& r);

}  // namespace device
