// Table-driven reply tests: a reply body is parsed for a request into the record its caller
// would pass (device::ReplyRecord) and the record's dump is compared with the expected one.
// A body or dump of the form "@name" is read from fixtures/name.
#pragma once

#include <functional>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "BuildPaths.h"
#include "device/CGICommand.h"
#include "device/CGIReplyHolder.h"
#include "tests/support/DevSim.h"

namespace replytest {

struct ReplyCase {
    const char* name;
    int category;
    int action;
    const char* body;
    const char* dump;
    int result = 1;
    std::function<void(ZKV::_tagZKV_CGIInfo&)> setup = {};
};

inline std::string text(const char* spec) {
    std::string s(spec);
    if (!s.empty() && s[0] == '@') return testsupport::readFile(VM_SOURCE_DIR "/tests/device/fixtures/" + s.substr(1));
    return s;
}

// Parses `body` for the request into the record; answers ParseCGIData's result.
inline int parseInto(const ZKV::_tagZKV_CGIInfo& info, const std::string& body, void* record) {
    CGICommand cmd;
    cmd.cmdInfo = info;
    cmd.recString = body;
    return cmd.ParseCGIData(record);
}

inline ZKV::_tagZKV_CGIInfo requestBlock(const ReplyCase& c) {
    ZKV::_tagZKV_CGIInfo info{};
    info.iCGICatagoryID = c.category;
    info.iCGIActionID = c.action;
    if (c.setup) c.setup(info);
    return info;
}

inline void runReplyCases(std::span<const ReplyCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = requestBlock(c);
        device::ReplyRecord record(info);
        const std::string body = text(c.body);
        ASSERT_FALSE(body.empty()) << "missing fixture " << c.body;
        EXPECT_EQ(parseInto(info, body, record.get()), c.result);
        EXPECT_EQ(record.dump(), text(c.dump));
    }
}

}  // namespace replytest
