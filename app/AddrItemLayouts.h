// How an address-book entry is kept in the columns of ADDRESSBOOK2: several small fields packed
// by bit ranges into one INTEGER column, and free-form extras as "key=value" parts joined by ";"
// in FIELD_PARAM. One pack/unpack pair per column; every writer and reader of the table uses
// these.
//
// Packing masks each field to its width, so that a value too wide for its bits can never run
// into the next field. Unpacking writes only the fields a column carries, and leaves the
// entry's current values where the column's rule says so (a value of 0 in FIELD_AUDIO,
// FIELD_FUNCEVENT and FIELD_PUSHMESSAGE is not decoded at all).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class AddrItem;

namespace app {

// FIELD_AUDIO (layout A): audioActiveCH 0-7, avOption 8-11 (1 when 3), supportAudioMute 12-15,
// audioSupportCH 16-23.
uint32_t packAudio(const AddrItem& item);
void unpackAudio(uint32_t value, AddrItem& item);

// FIELD_RESOLUTION (layout R).
uint32_t packResolution(const AddrItem& item);
void unpackResolution(uint32_t value, AddrItem& item);

// FIELD_QUALITY (layout Q). Bits 28-29 are OR-ed into pbOptionMask.
uint32_t packQuality(const AddrItem& item);
void unpackQuality(uint32_t value, AddrItem& item);

// FIELD_SERVERID (layout S).
uint32_t packServerID(const AddrItem& item);
void unpackServerID(uint32_t value, AddrItem& item);

// FIELD_PUSHNOTIFY (layout P). Unpacking reads `webServerID` (a stored Motion JPEG format
// survives only for JPEG-stream devices), so FIELD_SERVERID is unpacked first.
uint32_t packPushNotify(const AddrItem& item);
void unpackPushNotify(uint32_t value, AddrItem& item);

// FIELD_STATUS (layout T).
uint32_t packStatus(const AddrItem& item);
void unpackStatus(uint32_t value, AddrItem& item);

// FIELD_FUNCEVENT: isInitEvent 0-7, eventCH 16-31.
uint32_t packFuncEvent(const AddrItem& item);
void unpackFuncEvent(uint32_t value, AddrItem& item);

// FIELD_PUSHMESSAGE: systemNotify 0-7, isSupportSystemNotify 8-15.
uint32_t packPushMessage(const AddrItem& item);
void unpackPushMessage(uint32_t value, AddrItem& item);

// FIELD_SORTINDEX: sortIndex 0-15, groupIndex 16-31. Before the folder-structure update
// (`updatedDBV1035` not set) an entry without a folder position takes its list position.
uint32_t packSortIndex(const AddrItem& item);
void unpackSortIndex(uint32_t value, AddrItem& item, bool updatedDBV1035);

// FIELD_PARAM: "static_type=...;serverip=...;sharetime=N;reslist=...;useren=...;pwden=...;
// vfmt=...;mfmt=...;afmt=...;mres=...", optional parts left out as the writers leave them out.
// Reading splits each part at its first "=", so a value may itself hold "=". A value cannot
// hold ";", which separates the parts.
std::string packParam(const AddrItem& item);
void unpackParam(std::string_view text, AddrItem& item);

}  // namespace app
