// Values fixed when the program is built (CMake: VM_NATT_TRUST_ANCHOR, a PEM file, and
// VM_NATT_CLOUD_HOSTS, a list). Both are empty unless given: the real service's anchor and host
// names are not part of this source.
#pragma once

namespace natt {

// PEM text of the built-in trust anchor; "" when none was given.
const char* builtInTrustAnchor();
// Null-terminated list of the built-in cloud hosts.
const char* const* builtInCloudHosts();

}  // namespace natt
