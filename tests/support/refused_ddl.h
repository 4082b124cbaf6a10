// Makes the server refuse the DDL statements whose Oracle text holds a
// marker (any case) while it is alive, as the server refuses a DDL after
// the commit Oracle makes before every DDL: two schema triggers of the
// connection's user, BEFORE an ALTER or DROP and AFTER a CREATE (the
// platform has no BEFORE CREATE), raise ORA-20954. For tests of what a
// failed DDL leaves committed; QELOCIExecuteFault fails a statement in the
// client, before that commit. Statements the client does not send with
// their Oracle text fire no BEFORE trigger (platform/README.md).
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "db_conn.h"
#include "oci_fault.h"

namespace dbtest {

class RefusedDdl {
 public:
  RefusedDdl(DB_ConnectionRecord *conn, const std::u16string &marker) : conn_(conn) {
    const std::u16string body =
        u" ON SCHEMA DECLARE txt ora_name_list_t; pieces BINARY_INTEGER; whole VARCHAR2(4000); "
        u"BEGIN pieces := ora_sql_txt(txt); FOR i IN 1 .. pieces LOOP whole := whole || txt(i); "
        u"END LOOP; IF INSTR(UPPER(whole), UPPER('" +
        marker + u"')) > 0 THEN raise_application_error(-20954, 'refused'); END IF; END;";
    exec(conn_, u"CREATE OR REPLACE TRIGGER QEL_REFUSE_AD BEFORE ALTER OR DROP" + body);
    exec(conn_, u"CREATE OR REPLACE TRIGGER QEL_REFUSE_C AFTER CREATE" + body);
  }
  ~RefusedDdl() {
    exec(conn_, u"DROP TRIGGER QEL_REFUSE_AD");
    exec(conn_, u"DROP TRIGGER QEL_REFUSE_C");
  }
  RefusedDdl(const RefusedDdl &) = delete;
  RefusedDdl &operator=(const RefusedDdl &) = delete;

 private:
  DB_ConnectionRecord *conn_;
};

// run() with the first statement whose text holds `text` refused: by the
// server after its commit when server is set, else once by the client
// (ORA-00054); what run() answers.
template <class Run>
int run_refused(DB_ConnectionRecord *conn, const char *text, bool server, Run run) {
  std::unique_ptr<RefusedDdl> refused;
  if (server)
    refused = std::make_unique<RefusedDdl>(conn, std::u16string(text, text + std::strlen(text)));
  else
    QELOCIExecuteFault(text, 54);
  int rc = run();
  QELOCIExecuteFault(nullptr, 0);
  return rc;
}

}  // namespace dbtest
