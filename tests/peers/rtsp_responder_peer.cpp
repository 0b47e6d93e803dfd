/*
 * Writes a list of scripted steps to a temporary JSON file, runs a Python responder on it as a
 * child process and reads the exchange back from the lines the child reports. The constructor
 * works in a fixed order: write the script, start the process, wait for its port, delete the
 * script. Received and sent messages are not cached here; the accessors parse the process's lines
 * afresh on each call, where the message bytes stand as hex behind a keyword and one more field.
 */
#include "rtsp_responder_peer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "BuildPaths.h"

namespace peers {
namespace {

std::string jsonText(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Takes two digits at a time, so "4f4b" gives "OK"; an odd last digit is dropped.
std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> payloads(const std::vector<std::string>& lines, const std::string& kind) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        if (line.rfind(kind + " ", 0) != 0) continue;
        size_t space = line.find(' ', kind.size() + 1);
        // A line without a third field still counts as a message, an empty one, so counts and
        // positions stay right.
        out.push_back(space == std::string::npos ? std::string() : unhex(line.substr(space + 1)));
    }
    return out;
}

}  // namespace

RtspResponderPeer::RtspResponderPeer(const std::vector<RtspStep>& steps, const std::string& session) {
    char path[] = "/tmp/rtsp_script_XXXXXX";
    int fd = mkstemp(path);
    // Leaves port_ at 0, which tells the caller that nothing runs.
    if (fd < 0) return;
    close(fd);
    scriptPath_ = path;
    {
        // The inner scope closes the stream, and so flushes the script, before the child is
        // started on it.
        std::ofstream f(scriptPath_);
        f << "{\"session\": " << jsonText(session) << ", \"steps\": [";
        for (size_t i = 0; i < steps.size(); ++i) {
            const RtspStep& s = steps[i];
            f << (i ? ", " : "") << "{";
            bool first = true;
            auto field = [&](const char* name, const std::string& value) {
                f << (first ? "" : ", ") << "\"" << name << "\": " << value;
                first = false;
            };
            if (!s.send.empty()) field("send", jsonText(s.send));
            if (!s.expect.empty()) field("expect", jsonText(s.expect));
            if (!s.reply.empty()) field("reply", jsonText(s.reply));
            if (!s.body.empty()) field("body", jsonText(s.body));
            if (s.delay > 0) field("delay", std::to_string(s.delay));
            if (s.close) field("close", "true");
            f << "}";
        }
        f << "]}\n";
    }
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(VM_SOURCE_DIR) + "/tools/devsim/rtsp_responder.py",
                                     "--script", scriptPath_};
    // A negative answer from the wait becomes 0, the same value as for a process that did not
    // start.
    if (process_.start(argv)) port_ = std::max(0, process_.waitForPort());
    // The child gets the script by its path, so the file may go only after the wait for the port.
    unlink(scriptPath_.c_str());
}

std::vector<std::string> RtspResponderPeer::received() const { return payloads(process_.lines(), "RECV"); }

std::string RtspResponderPeer::stream() const {
    std::string out;
    for (const std::string& line : process_.lines()) {
        if (line.rfind("RECV ", 0) != 0 && line.rfind("STRAY ", 0) != 0) continue;
        size_t first = line.find(' ');
        size_t second = line.find(' ', first + 1);
        if (second != std::string::npos) out += unhex(line.substr(second + 1));
    }
    return out;
}

std::vector<std::string> RtspResponderPeer::sent() const { return payloads(process_.lines(), "SENT"); }

bool RtspResponderPeer::waitForReceived(size_t count, std::chrono::milliseconds timeout) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    // The count is checked before the clock, so messages already there satisfy even a time-out of
    // zero.
    while (received().size() < count) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool RtspResponderPeer::waitFor(const std::string& prefix, std::chrono::milliseconds timeout) {
    return process_.waitForLine(prefix, timeout) >= 0;
}

}  // namespace peers
