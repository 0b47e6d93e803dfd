// The LAN search engine: one exchange of the discovery protocol per call. A call broadcasts
// one request, listens for replies for a bounded time on UDP 3332 (the other vendor's cameras:
// on the request's own socket), and fills the caller's records. Both calls block; callers run
// them on worker threads and keep family exchanges from overlapping (port 3332 is exclusive).
#pragma once

#include <cstdint>
#include <string>

#include "discovery/SearchProtocol.h"

class CDeviceSearch {
public:
    // Search also for the other vendor's cameras after a combined search (operation 224).
    uint8_t bSearchXml = 0;

    // Operation 1 (legacy only), 224 (legacy and framed, then cameras) or 225 (the device whose
    // MAC is in records[0].mac). Answers the number of records filled, 0 to count.
    int Search(SearchDeviceRecord* records, int count, int operation);
    // A command to the device named by record->mac: 2-7, 24-27, 29 (legacy), 226 (framed, the
    // record's `command`), 227 (camera set). Answers 1 when accepted, else 0; reply fields are
    // copied back into the record.
    int SetDevice(SearchDeviceRecord* record, int operation);
};

namespace discovery {

// The environment variable set for every test run (and the unattended demo): while it is set,
// a discovery socket is only opened in a namespace made by `ip netns add` or one that is
// known to differ from process 1's, so tests broadcast only inside namespaces they made and
// never on the host's network.
constexpr const char* kTestGuardVariable = "VISTAMOOR_TEST";
// Whether a discovery socket may be opened now; `why` says why not.
bool broadcastAllowed(std::string* why = nullptr);

}  // namespace discovery
