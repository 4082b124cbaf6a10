// Release upgrade. This library upgrades in place only a repository that is
// already at its own release (102001): the installation's steps run again,
// each making only what is missing. An older release is refused with the
// in-place upgrade's status; its conversion steps are not part of this build.
#include "db_access.h"
#include "db_guard.h"
#include "db_setup.h"
#include "qel_log.h"
#include "setup_internal.h"

extern "C" int ADM_upgrade_release(DB_ConnectionRecord *conn, const char *dbms_name,
                                   const SE_WCHAR *admin_user, const SE_ReleaseRecord *release,
                                   int32_t quiet_flag, int32_t reserved,
                                   const SYS_TAB_CONFIG *config, SE_ERRLOG errlog,
                                   SE_WCHAR **error_out) try {
  (void)dbms_name;
  (void)reserved;
  int32_t current = setup::current_release().release;
  if (!release || release->release != current) {
    int32_t found = release ? release->release : 0;
    SES_print_qelerr(errlog, 0, "Upgrade from release %d to %d is not available.\n", found,
                     current);
    std::u16string text = db_wformat("VERSION : Error (%d)\n", setup::kUpgradeFailed);
    std::u16string long_text =
        db_wformat("Upgrade from release %d to %d is not available.\n", found, current);
    setup::S_alloc_write_xerr(conn, text.c_str(), long_text.c_str(), errlog, error_out);
    return setup::kUpgradeFailed;
  }
  return ADM_install_release(conn, nullptr, admin_user, quiet_flag, config, errlog, error_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
