// The result record of one device request, held as its caller would hold it: chosen by the
// request's category and action (for rule queries also by the block's command index and
// type), zero-filled, preset where callers preset fields, dumped as text, and freed with every
// text and node the reply put into it. For tools and tests that send or parse any request.
#pragma once

#include <memory>
#include <string>

#include "device/CGIInfo.h"

namespace device {

class ReplyRecord {
public:
    explicit ReplyRecord(const ZKV::_tagZKV_CGIInfo& info);
    ~ReplyRecord();
    ReplyRecord(const ReplyRecord&) = delete;
    ReplyRecord& operator=(const ReplyRecord&) = delete;

    // The record to pass as the request's result, or null when the request fills none.
    void* get() const;
    // The record as text (see CGIReplyDump.h); empty for a request without a record.
    std::string dump() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace device
