// tools/devsim/rtsp_responder.py as a test peer: a scripted device side of an RTSP exchange
// that reports every message it receives byte for byte.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "peer_process.h"

namespace peers {

struct RtspStep {
    RtspStep(std::string expect_, std::string reply_ = {}, std::string body_ = {}, std::string send_ = {},
             double delay_ = 0, bool close_ = false)
        : expect(std::move(expect_)), reply(std::move(reply_)), body(std::move(body_)), send(std::move(send_)),
          delay(delay_), close(close_) {}
    std::string expect;  // method, "*" any, empty: read nothing
    std::string reply;   // with {cseq}, {url}, {port}, {session}, {body}, {body_length}
    std::string body;
    std::string send;    // sent before reading
    double delay = 0;
    bool close = false;
};

class RtspResponderPeer {
public:
    explicit RtspResponderPeer(const std::vector<RtspStep>& steps, const std::string& session = "12345678");
    ~RtspResponderPeer() { process_.stop(); }

    int port() const { return port_; }
    // Every message received so far, in order (all connections); empty lines between
    // messages are not part of them.
    std::vector<std::string> received() const;
    // Every byte received so far, in order, empty lines between messages included.
    std::string stream() const;
    // Waits until `count` messages have arrived; false after the time-out.
    bool waitForReceived(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Waits for a report line ("CLOSED", "ERROR", ...); true when it came.
    bool waitFor(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::vector<std::string> sent() const;
    void stop() { process_.stop(); }

private:
    mutable PeerProcess process_;
    std::string scriptPath_;
    int port_ = 0;
};

}  // namespace peers
