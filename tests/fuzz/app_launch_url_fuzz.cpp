// Arbitrary bytes as a launch URL from another application (and as the caller's identifier),
// and as the stored settings and configuration rows read at launch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/AppCloudInfo.h"
#include "app/AppPushNotify.h"
#include "app/AppSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    AppLaunchInfo info;
    if (!app::parseLaunchInfo(text, info) && !info.launchUrl.empty()) std::abort();  // refused: untouched
    (void)app::isExchangeFileURL(text);
    if (app::launchNameOf(text).size() > size) std::abort();
    if (app::percentDecode(text).size() > size) std::abort();

    AppSettingContent settings;
    (void)app::applyAppSettingsRow(text, settings, {size % 2 == 0, 16});
    AppCloudInfo cloud;
    app::applyAppConfigRow(text, cloud);
    if (std::string(cloud.pchAccount()).size() >= AppCloudInfo::kAccountBufferSize) std::abort();
    return 0;
}
