// Two network namespaces joined by a veth pair: a client namespace, whose default route goes
// through the pair, and a LAN namespace where simulated devices run. A thread enters either
// (setns on the calling thread: sockets it opens and threads and processes it starts from
// then on live there) and leaves again. Both namespaces go with the object; ones left behind
// by a process that died are removed when the next fixture is made.
//
// By hand (as root):  ip netns add vmc; ip netns add vml
//   ip link add vmcv type veth peer name vmlv; ip link set vmcv netns vmc; ip link set vmlv netns vml
//   ip -n vmc addr add 10.215.0.1/24 dev vmcv; ip -n vml addr add 10.215.0.2/24 dev vmlv
//   ip -n vmc link set vmcv up; ip -n vml link set vmlv up; ip -n vmc link set lo up; ip -n vml link set lo up
//   ip -n vmc route add default dev vmcv
//   then e.g. ip netns exec vml python3 tools/devsim/devsim.py --host 0.0.0.0 --scenario S
//   and ip netns exec vmc <client>;  ip netns del vmc; ip netns del vml  when done.
#pragma once

#include <string>

namespace peers {

class LanNamespaces {
public:
    LanNamespaces();
    ~LanNamespaces();
    LanNamespaces(const LanNamespaces&) = delete;
    LanNamespaces& operator=(const LanNamespaces&) = delete;

    // False when the namespaces could not be made; reason() says why (for GTEST_SKIP).
    bool ok() const { return reason_.empty(); }
    const std::string& reason() const { return reason_; }

    // The calling thread enters the client or the LAN namespace, or goes back to where it was
    // when the fixture was made.
    bool enterClient();
    bool enterLan();
    void leave();

    // The client's default route goes through `address` (a device of the LAN namespace, as a
    // camera's own access point is the phone's gateway); false when it could not be set.
    bool routeDefaultVia(const std::string& address);

    static constexpr const char* kClientAddress = "10.215.0.1";
    static constexpr const char* kLanAddress = "10.215.0.2";
    const std::string& clientName() const { return client_; }
    const std::string& lanName() const { return lan_; }

private:
    bool enter(const std::string& name);
    std::string client_, lan_, reason_;
    std::string clientLink_;
    int home_ = -1;
    bool made_ = false;
};

}  // namespace peers
