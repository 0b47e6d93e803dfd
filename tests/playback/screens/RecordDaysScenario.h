// devsim's recorder with a few record days: channel 1 on 5 March 2024 from 08:00 to 09:00, on
// 12 March from 10:00 to 10:30 and on 28 March late; channel 2 on 27 February and early on
// 12 March. `extraHttp` goes inside the recorder's settings (", \"overrides\": {...}").
#pragma once

#include <string>

inline std::string recordDaysScenario(const std::string& extraHttp = "") {
    return R"({"listeners": [{"name": "http", "protocol": "recorder", "port": 0}],
  "http": {"user": "admin", "password": "admin123", "download_method": 1,
           "login_extra": ["User-Level=SUPERVISOR"],
           "channels": {
             "1": {"ranges": [["2024/03/05 08:00:00", "2024/03/05 09:00:00"],
                              ["2024/03/12 10:00:00", "2024/03/12 10:30:00"],
                              ["2024/03/28 23:00:00", "2024/03/28 23:30:00"]]},
             "2": {"ranges": [["2024/02/27 12:00:00", "2024/02/27 12:01:00"],
                              ["2024/03/12 05:00:00", "2024/03/12 05:10:00"]]}})" +
           extraHttp + "}}";
}
