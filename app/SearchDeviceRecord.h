// The record of one device found on the local network (LAN discovery), shared by the
// discovery screens, the settings form that takes one over, and the home screen's searches.
#pragma once

#include <cstdint>

// One device found on the local network, or the request of one command to a device. A plain
// record: arrays of them are cleared with memset and owned by their caller; `text` is a heap
// text (malloc) owned by the record and released with freeRecordText.
struct SearchDeviceRecord {
    char ip[32];
    char mac[32];
    char netmask[32];
    char gateway[32];
    char dns[32];
    char user[32];
    char password[32];
    char networkType[16];
    char ddns[128];
    char deviceType[32];
    char cloudLoginName[64];
    char title[64];
    char* text;
    int32_t typeId;
    int32_t port;
    int32_t command;
    int32_t option;
    uint8_t internet;
    uint8_t cloud;
    uint8_t framed;
    uint8_t wireless;
    uint8_t xml;
};
static_assert(sizeof(void*) != 8 || sizeof(SearchDeviceRecord) == 560, "SearchDeviceRecord keeps its layout");

