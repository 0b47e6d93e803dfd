// The store's version check: the numeric comparison and the offer rules as tables, then the
// lookup over TLS against the simulated store (devsim with the test certificates).
#include <gtest/gtest.h>

#include "app/VersionCheck.h"
#include "compat/Json.h"
#include "app_test_support.h"
#include "kit/RunLoop.h"
#include "tests/support/DevSim.h"
#include "tests/support/TestPki.h"

namespace {

// Checks version ordering and the decision to offer an update, first as plain functions over
// tables and then through a real request. The request runs against a simulated TLS server, whose
// reply passes through the same rules before an offer reaches the callback. Because the result is
// delivered through the main run loop, each test requests, joins and then drains the loop before
// it looks at the offers.
TEST(VersionCheck, NumericTextComparison) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // Dotted parts compare as numbers, so 9 is below 10 and 01 equals 1. A version that is a
    // prefix of the other is the smaller one, and letters after a number still decide between 1.0a
    // and 1.0b.
    const Case cases[] = {
        {"1.9", "1.10", -1}, {"1.10", "1.9", 1}, {"1.10", "1.10", 0}, {"1.2", "1.2.1", -1}, {"2.0", "10.0", -1},
        {"1.01", "1.1", 0},  {"1.0a", "1.0b", -1}, {"", "1", -1},     {"1.5.0.2", "1.5.0.10", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(app::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

// The count is independent of the results array, which holds one entry even for a count of 0. The
// "no results" case thus shows that the count alone blocks an offer.
std::string reply(const std::string& version, int count = 1) {
    return R"({"resultCount": )" + std::to_string(count) + R"(, "results": [{"version": ")" + version +
           R"(", "releaseNotes": "Faster \"live\" view", "trackViewUrl": "https://store.test/app"}]})";
}

TEST(VersionCheck, OfferRules) {
    struct Case {
        const char* what;
        std::string reply;
        const char* installed;
        std::optional<std::string> skipped;
        bool offered;
    };
    const Case cases[] = {
        {"1.9 installed, 1.10 in the store", reply("1.10"), "1.9", std::nullopt, true},
        {"the same version", reply("1.10"), "1.10", std::nullopt, false},
        {"an older one", reply("1.8"), "1.9", std::nullopt, false},
        {"the skipped one", reply("1.10"), "1.9", "1.10", false},
        {"a newer one than the skipped", reply("1.11"), "1.9", "1.10", true},
        {"the withdrawn version", reply("1.5.0.2"), "1.0", std::nullopt, false},
        {"no results", reply("2.0", 0), "1.0", std::nullopt, false},
        {"not JSON", "<html>", "1.0", std::nullopt, false},
        {"results of another shape", R"({"resultCount": 1, "results": ["2.0"]})", "1.0", std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto offer = app::storeOfferFromReply(c.reply, c.installed, c.skipped);
        EXPECT_EQ(offer.has_value(), c.offered) << c.what;
        // The check above does not stop the test on failure, so this guard avoids reading an empty
        // optional.
        if (offer && c.offered) {
            EXPECT_EQ(offer->releaseNotes, "Faster \"live\" view");
            EXPECT_EQ(offer->trackViewUrl, "https://store.test/app");
        }
    }
    EXPECT_EQ(app::storeLookupURL("https://store.test/lookup", "12 34", "GB"),
              "https://store.test/lookup?id=12%2034&country=GB");
}

// The lookup over TLS: offered on the main loop once, with the store page kept.
TEST(VersionCheck, LookupOverTLSOffersOnTheMainLoop) {
    // The reply is itself JSON text, so writeJson turns it into a quoted, escaped string that can
    // stand as the body inside the scenario's JSON.
    testsupport::DevSim store(testsupport::httpsScenario(
        "store", R"([{"path": "/lookup", "content_type": "application/json", "body": )" +
                     compat::writeJson(compat::JsonValue(reply("1.10"))) + "}]"));
    ASSERT_TRUE(store.ok()) << store.error();
    struct Run {
        const char* what;
        std::string installed;
        std::optional<std::string> skipped;
        std::string caFile;
        bool offered;
    };
    const Run runs[] = {
        {"newer in the store", "1.9", std::nullopt, testsupport::testPki() + "/ca.pem", true},
        {"skipped", "1.9", "1.10", testsupport::testPki() + "/ca.pem", false},
        {"an untrusted store", "1.9", std::nullopt, testsupport::testPki() + "/other-ca.pem", false},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        // Without this the requests of earlier runs would be counted too, and the check for
        // exactly one would fail.
        store.clearCaptured();
        std::vector<std::string> offers;
        app::CheckVersion::Settings settings;
        settings.lookupURL = "https://127.0.0.1:" + std::to_string(store.port("store")) + "/lookup";
        settings.storeID = "123";
        settings.country = "GB";
        settings.installedVersion = r.installed;
        settings.caFile = r.caFile;
        app::CheckVersion check(settings, [&] { return r.skipped; },
                                [&](const std::string& v, const std::string& notes) { offers.push_back(v + ": " + notes); });
        check.requestForVersion();
        check.requestForVersion();  // once per launch
        // Wait for the lookup to end, then run what it queued on the main loop. Reading offers
        // before both steps could miss a callback.
        check.join();
        kit::RunLoop::main().runUntilIdle();
        EXPECT_EQ(offers.size(), r.offered ? 1u : 0u);
        if (r.offered) {
            EXPECT_EQ(offers[0], "1.10: Faster \"live\" view");
            EXPECT_EQ(check.updateURL(), "https://store.test/app");
        }
        // With the other CA the certificate check fails, so no request is expected. The skipped
        // run does send one, since the skip is applied only to the reply.
        if (r.caFile.find("other") == std::string::npos) {
            const auto requests = store.captured("store");
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].rfind("GET /lookup?id=123&country=GB HTTP/1.1\r\n", 0), 0u) << requests[0];
        }
    }
}

TEST(VersionCheck, NothingAskedWithoutALookupAddress) {
    int offers = 0;
    // Default settings carry no lookup address, so the request ends without an offer and join must
    // still return.
    app::CheckVersion check({}, {}, [&](const std::string&, const std::string&) { ++offers; });
    check.requestForVersion();
    check.join();
    kit::RunLoop::main().runUntilIdle();
    EXPECT_EQ(offers, 0);
    EXPECT_EQ(check.updateURL(), "");
}

}  // namespace
