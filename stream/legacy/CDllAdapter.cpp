#include "stream/legacy/CDllAdapter.h"

#include "stream/legacy/CKorvelStream.h"

namespace {

// Every kind the library knows of; only rows with a factory reach the map, so an id without
// one (the RTSP kinds) makes no stream.
const StreamFactoryRow kKnownRows[] = {
    {kStreamKindRtsp, "AVRtspStream.dll", "CreateIRtspStream", nullptr},
    {kStreamKindHttp, "AVKorvelStream.dll", "CreateIKorvelStream", &CreateIKorvelStream},
    {3, "http_stream.dll", "", nullptr},
};

}  // namespace

void CDllAdapter::RegisterFactories() {
    for (const StreamFactoryRow& row : kKnownRows) Register(row);
}

void CDllAdapter::Register(const StreamFactoryRow& row) {
    if (row.factory) rows_[row.id] = row;
}

IKorvelStream* CDllAdapter::CreateByID(int id) const {
    const auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second.factory();
}
