// Text dumps of the login, machine and capability records: one "field=value" line per field
// that is not zero or empty, channels as "ch[N].field", the menu tree indented. Used by the
// cgi tool and by tests that compare records with expected dumps.
#pragma once

#include <string>

#include "device/CGIRecords.h"

namespace device {

std::string dumpLoginRecord(const ZKV::_tagZKV_LOGINCGI& r);
std::string dumpMachineRecord(const ZKV::_tagZKV_MACHINECGI& r);
std::string dumpCapabilityRecord(const ZKV::_tagZKV_Capability& r);

}  // namespace device
