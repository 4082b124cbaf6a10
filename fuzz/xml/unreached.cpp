// Link-time stand-ins for the entry points of other modules that the XML
// modules under test call only on paths the fuzz targets never take: the
// catalogue and column-cache look-ups, sequences, transactions, DBTUNE
// reads, log files and the stored-text readers of a connected stream. They
// let the targets link the XML modules they fuzz without the rest of the
// library; each one aborts, so a target that ever reached one would stop
// with a crash report rather than run something else.
#include <cstdlib>
#include <string>

#include "db_instance.h"
#include "db_logfile.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "xml_internal.h"

namespace {
[[noreturn]] void S_unreached() { std::abort(); }
}  // namespace

int DB_log_get_by_name(DB_ConnectionRecord *, const SE_WCHAR *, SE_LogFile *) { S_unreached(); }
int db_xml_table_columns(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *, int32_t *,
                         DB_XmlColumnEntry ***) {
  S_unreached();
}
int db_generate_xpath_expr_logfile(DB_XpathContext *) { S_unreached(); }
const SE_WCHAR *db_get_dbtune_str_param(const DBTUNE_KEYWORD_INFO *, int32_t) { S_unreached(); }
int db_read_layer_config(DB_ConnectionRecord *, const SE_Registration *, const SE_WCHAR *,
                         DBTUNE_KEYWORD_INFO **) {
  S_unreached();
}
int DB_instance_get_current_user(DB_ConnectionRecord *, SE_WCHAR *) { S_unreached(); }
int DB_trans_user_rollback(DB_ConnectionRecord *) { S_unreached(); }
int DBS_sequence_get_nextval(DB_ConnectionRecord *, const SE_WCHAR *, uint32_t *) { S_unreached(); }
int db_construct_xml_cache(DB_ConnectionRecord *, void *, int32_t, const SE_WCHAR *const *, int32_t,
                           const SE_WCHAR *const *, int32_t *, DB_XmlColumnEntry ***) {
  S_unreached();
}
void db_xml_cache_mark_stale(DB_ConnectionRecord *) { S_unreached(); }
int db_init_insert_update_xml_handle(DB_StreamRecord *, const SE_WCHAR *, const SE_WCHAR *,
                                     const SE_COLUMN_DEFW *) {
  S_unreached();
}
int S_update_text_index_by_column(DB_ConnectionRecord *, int32_t, const SE_XmlIndexInfo *,
                                  const SE_WCHAR *, bool) {
  S_unreached();
}
int db_xmldb_alter_index(DB_ConnectionRecord *, const SE_XmlColumnInfo *, const SE_XmlIndexInfo *) {
  S_unreached();
}
int db_xml_read_long(DB_SDA_DEF *, std::string *) { S_unreached(); }
int db_xml_text_to_encoding(const std::string &, std::string *) { S_unreached(); }
int DB_table_truncate(DB_ConnectionRecord *, const SE_WCHAR *) { S_unreached(); }
