/* logon_parse.h -- splitting the log-on credentials text (C++ only).
 *
 * The text is a password, optionally "^ ^" and a new password, optionally
 * "@" and a connect string, and optionally "AS SYSDBA" (any case) in the
 * connect string or after the password. Without "@" and "AS SYSDBA" the
 * connect string comes from TWO_TASK; only the text after a "," is used.
 */
#ifndef LOGON_PARSE_H
#define LOGON_PARSE_H

#include <string>

#include "qel_types.h"

struct DB_LogonCredentials {
  std::u16string password;     /* the password to log on with */
  std::u16string new_password; /* empty: no password change */
  std::u16string attach;       /* connect string; empty: the default database */
  int session_mode = 0;        /* OCI_DEFAULT or OCI_SYSDBA */

  ~DB_LogonCredentials(); /* wipes the passwords */
};

/* Fills *out from the credentials text (null: empty) and the value of
 * TWO_TASK (null: unset). 0, or -456 when a connect string, the TWO_TASK
 * value or the text after a "," has 160 or more characters. */
int db_logon_parse(const SE_WCHAR *credentials, const char *two_task, DB_LogonCredentials *out);

/* Overwrites the text's units before it is released. */
void db_logon_wipe(std::u16string &text);

#endif /* LOGON_PARSE_H */
