// cgi: sends one device command (category and action) and prints the result code and the
// parsed record of any request that fills one. For trying a device or the simulator by hand.
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "device/CGICommand.h"
#include "device/CGIReplyHolder.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: cgi [options] CATEGORY ACTION\n"
                 "  --host ADDRESS      device address (127.0.0.1)\n"
                 "  --port N            device HTTP port (80)\n"
                 "  --user NAME         device user (admin)\n"
                 "  --password TEXT     device password (default: $VM_DEVICE_PASSWORD)\n"
                 "  --kind N            entry kind 0-3 (0: the login path carries the account)\n"
                 "  --server-id N       web-server id reported at login (98: recorder by redirect)\n"
                 "  --channel N         channel (cmd.subChannel, snapshotCH)\n"
                 "  --hybrid            hybrid recorder\n"
                 "  --cloud-account A   send a CloudAccount header\n"
                 "  --output FILE       where a download (categories 19, 20, 23, 33, 36) goes\n");
}

// N comes from the array itself, so a plain pointer does not compile here and the field's size
// cannot be passed wrongly. strncpy adds no terminator when the value fills all N - 1 bytes, so
// the last byte is set by hand: an 8-byte field keeps at most 7 characters, and longer text is cut
// without an error.
template <size_t N> void put(char (&field)[N], const char* value) {
    std::strncpy(field, value, N - 1);
    field[N - 1] = '\0';
}

}  // namespace

int main(int argc, char** argv) {
    // A write to a socket the peer has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    ZKV::_tagZKV_CGIInfo info{};
    // Defaults go in before the options are parsed, so that --password, for one, overrides the
    // environment.
    put(info.chIPAddr, "127.0.0.1");
    put(info.chPort, "80");
    put(info.chUserName, "admin");
    if (const char* p = std::getenv("VM_DEVICE_PASSWORD")) put(info.chPassword, p);
    info.videoFmt = 255;
    const char* output = nullptr;
    int positional[2];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Steps i past the value, so the loop's own ++i lands on the next option. An option at the
        // end of the line has no value and exits with 2.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--host") put(info.chIPAddr, value());
        else if (a == "--port") put(info.chPort, value());
        else if (a == "--user") put(info.chUserName, value());
        else if (a == "--password") put(info.chPassword, value());
        else if (a == "--kind") info.deviceKind = static_cast<uint8_t>(std::atoi(value()));
        else if (a == "--server-id") info.wWebServerID = static_cast<uint16_t>(std::atoi(value()));
        else if (a == "--channel") {
            info.parameter.cmd.subChannel = std::atoi(value());
            info.snapshotCH = static_cast<uint8_t>(info.parameter.cmd.subChannel);
            info.isDVRServer = info.snapshotCH != 0;
        } else if (a == "--hybrid") info.bHybridDVR = 1;
        else if (a == "--cloud-account") put(info.chCloudAccount, value());
        else if (a == "--output") output = value();
        else if (!a.empty() && (a[0] != '-' || (a.size() > 1 && std::isdigit(static_cast<unsigned char>(a[1])))) && count < 2)
            positional[count++] = std::atoi(a.c_str());
        else {
            usage();
            return 2;
        }
    }
    if (count != 2) {
        usage();
        return 2;
    }
    info.iCGICatagoryID = positional[0];
    info.iCGIActionID = positional[1];

    // Declared before the record and the command, so it is destroyed after both. info only borrows
    // the raw pointer, and the deleter is not run while the pointer is null.
    std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, fclose);
    if (output) {
        file.reset(std::fopen(output, "wb"));
        if (!file) {
            std::perror(output);
            return 1;
        }
        info.parameter.HAInfo.fp = info.parameter.VideoCGI.fp = info.parameter.LOGOInfo.fp = file.get();
    }

    // The record is built from info, so the category, action and options must be in place by now.
    device::ReplyRecord record(info);
    CGICommand cmd;
    int result = cmd.Socket_Request(&info, record.get(), nullptr);
    std::printf("result: %d\n", result);
    if (result == 1) std::fputs(record.dump().c_str(), stdout);
    // For category 14 a non-negative result is a descriptor the caller owns: a result of 5 is
    // printed, closed and counted as success, while 5 from another category exits with 1.
    if (info.iCGICatagoryID == 14 && result >= 0) close(result);
    return result == 1 || (info.iCGICatagoryID == 14 && result >= 0) ? 0 : 1;
}
