// Release texts of the emulated server and client.
#pragma once

namespace oci_pg {

// "Oracle Database 11g Enterprise Edition Release 11.2.0.4.0 - 64bit Production"
const char *server_banner();
// The release as OCIServerRelease packs it.
unsigned server_release_number();

}  // namespace oci_pg
