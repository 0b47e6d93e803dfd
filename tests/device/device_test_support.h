// Shared helpers of the device tests: request blocks aimed at a devsim port and the expected
// bytes of a standard request.
#pragma once

#include <cstring>
#include <string>

#include "device/CGIInfo.h"
#include "device/CGIRequest.h"

namespace devicetest {

inline ZKV::_tagZKV_CGIInfo block(int category, int action, int port, const char* user = "admin",
                                  const char* password = "1234") {
    ZKV::_tagZKV_CGIInfo info{};
    info.iCGICatagoryID = category;
    info.iCGIActionID = action;
    std::strcpy(info.chIPAddr, "127.0.0.1");
    std::snprintf(info.chPort, sizeof info.chPort, "%d", port & 0xffff);
    std::strncpy(info.chUserName, user, sizeof info.chUserName - 1);
    std::strncpy(info.chPassword, password, sizeof info.chPassword - 1);
    return info;
}

// A GET request as the engine writes it.
inline std::string getRequest(const std::string& target, int port, const std::string& credentials = "admin:1234",
                              const char* connection = "Close", const std::string& cloud = "") {
    std::string r = "GET " + target + " HTTP/1.1\r\n" + "Accept: */*\r\n" + "Accept-Language: en-us\r\n" +
                    "User-Agent: KORVEL/4.0 (compatible; MSIE 6.0; Windows NT 5.1; .NET CLR 1.1.4322)\r\n" +
                    "Host: 127.0.0.1:" + std::to_string(port) + "\r\n" + "Connection: " + connection + "\r\n" +
                    "Authorization: Basic " + device::base64Encode(credentials) + "\r\n";
    if (!cloud.empty()) r += "CloudAccount: " + device::base64Encode(cloud) + "\r\n";
    return r + "\r\n";
}

}  // namespace devicetest
