// Release texts of this client and of the server it fronts: the one place
// that names the release. The server side serves V$VERSION with the same
// banner (see oci_pg::server_banner).
#include "version.h"

#include "oci.h"

namespace oci_pg {

const char *server_banner() {
  return "Oracle Database 11g Enterprise Edition Release 11.2.0.4.0 - 64bit Production";
}

unsigned server_release_number() {
  // 11.2.0.4.0 packed as OCIServerRelease does: 8/4/8/8/4 bits.
  return (11u << 24) | (2u << 20) | (0u << 12) | (4u << 8) | 0u;
}

}  // namespace oci_pg

extern "C" void OCIClientVersion(sword *major_version, sword *minor_version, sword *update_num,
                                 sword *patch_num, sword *port_update_num) {
  if (major_version) *major_version = 11;
  if (minor_version) *minor_version = 2;
  if (update_num) *update_num = 0;
  if (patch_num) *patch_num = 4;
  if (port_update_num) *port_update_num = 0;
}
