// A test run under each local time zone of its parameter (the TZ variable), restored after.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace screenstest {

class LocalZoneTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("TZ", GetParam(), 1);
        tzset();
        // An unknown zone would silently be UTC and prove nothing.
        if (std::string(GetParam()) != "UTC") {
            const time_t noon = 1704196800;  // 2024-01-02 12:00 UTC
            std::tm local{};
            localtime_r(&noon, &local);
            ASSERT_NE(local.tm_hour, 12) << GetParam() << " is not known here";
        }
    }
    void TearDown() override {
        if (saved_) setenv("TZ", saved_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

// "Europe/Berlin" -> "Berlin": a test name from a zone name.
inline std::string zoneTestName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    name = name.substr(name.rfind('/') + 1);
    std::erase(name, '_');
    return name;
}

}  // namespace screenstest
