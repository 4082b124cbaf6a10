/* oci_settings.c -- the settings liboci_server.so has the server report:
 * search_path, bytea_output and extra_float_digits, which the platform's
 * client reads its names and values by, are reported to the client each
 * time their value changes (ParameterStatus), as the server reports
 * standard_conforming_strings, DateStyle and the others of its own; the
 * client ends a session whose settings a statement changed (conn.cpp,
 * pin_settings).
 * Not here: the SQL declaration and its call at log-on
 * (sql/50_session.sql).
 */
#include "postgres.h"

#include "fmgr.h"
#include "utils/guc.h"
#include "utils/guc_tables.h"

static const char *const S_reported[] = {"search_path", "bytea_output", "extra_float_digits"};

/* Marks the settings reported for the rest of the session, and sets each
 * to its own value, so that the server reports them all once the command
 * ends (it reports a setting whose value differs from the last it sent). */
PG_FUNCTION_INFO_V1(oci_report_settings);
Datum oci_report_settings(PG_FUNCTION_ARGS) {
  struct config_generic **vars = get_guc_variables();
  const int n = GetNumConfigOptions();
  for (size_t k = 0; k < lengthof(S_reported); k++) {
    for (int i = 0; i < n; i++)
      if (pg_strcasecmp(vars[i]->name, S_reported[k]) == 0) vars[i]->flags |= GUC_REPORT;
    char *value = pstrdup(GetConfigOption(S_reported[k], false, false));
    (void)set_config_option(S_reported[k], value, PGC_USERSET, PGC_S_SESSION, GUC_ACTION_SET, true,
                            0, false);
    pfree(value);
  }
  PG_RETURN_VOID();
}
