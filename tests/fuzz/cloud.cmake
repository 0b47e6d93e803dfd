# The cloud account's, the push log's and the key exchange's replies.
# (account)
vm_fuzz_target(fuzz_cloud_account_reply SOURCES fuzz_cloud_account_reply.cpp DEPS vm_cloud)

# (pushlog)
vm_fuzz_target(fuzz_pushlog_key_reply SOURCES fuzz_pushlog_key_reply.cpp DEPS vm_cloud)
vm_fuzz_target(fuzz_pushlog_page_reply SOURCES fuzz_pushlog_page_reply.cpp DEPS vm_cloud)

# (bridge)
vm_fuzz_target(fuzz_web_bridge_requests SOURCES fuzz_web_bridge_requests.cpp DEPS vm_cloud)

# (tunnel)
vm_fuzz_target(fuzz_web_tunnel_requests SOURCES fuzz_web_tunnel_requests.cpp DEPS vm_cloud)
