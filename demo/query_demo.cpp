// The query part of the demonstration: as the owner QEL, over the layers
// the shapes part made, query streams as the host runs them: the host's
// description set up as one SELECT, described, executed and fetched row by
// row. First an attribute query with a where clause and ORDER BY, then a
// query with a parameter marker run twice with two values, then the shapes
// of the binary, SDO_GEOMETRY and ST_GEOMETRY layers fetched with their
// rows and printed with area and envelope. The host's registration lookup is
// answered from the table registry, as the server does; the layers'
// tables are registered directly here, as the shapes part made their layer
// rows, and the binary layer's business rows name its features.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_registry.h"
#include "instance_demo.h"
#include "qel_feature.h"
#include "qel_status.h"

namespace {

// The host's registration lookup: the registry's row of the table.
int S_registration(void *context, const SE_WCHAR *table, SE_Registration *out) {
  return DBS_registration_get_by_name(static_cast<DB_ConnectionRecord *>(context), table, out);
}

// The shapes part's tables, registered with their ID column as row id; the
// binary layer's business rows, one per feature of its feature table.
bool register_tables(DB_ConnectionRecord *c) {
  db_execute_ddlsql(c, u"DELETE FROM table_registry WHERE registration_id IN (9001, 9002, 9003)", 0,
                    DB_EXEC_COMMIT);
  db_execute_ddlsql(c, u"DELETE FROM DEMO_F9001", 0, DB_EXEC_COMMIT);
  if (int rc = db_execute_ddlsql(
          c, u"INSERT INTO DEMO_F9001 (id, shape) SELECT fid, fid FROM F9001", 1, DB_EXEC_COMMIT);
      rc != 0) {
    std::printf("  business rows: status %d (ORA-%05d)\n", rc, c->xerr.dbms_error);
    return false;
  }
  for (const char16_t *row :
       {u"9001, 'DEMO_F9001'", u"9002, 'DEMO_G9002'", u"9003, 'DEMO_ST9003'"}) {
    std::u16string sql =
        u"INSERT INTO table_registry (registration_id, table_name, owner, "
        u"rowid_column, object_flags, registration_date, minimum_id) VALUES (" +
        std::u16string(row) + u", 'QEL', 'ID', 7, 0, 1)";
    if (int rc = db_execute_ddlsql(c, sql.c_str(), 1, DB_EXEC_COMMIT); rc != 0) {
      std::printf("  registering: status %d (ORA-%05d)\n", rc, c->xerr.dbms_error);
      return false;
    }
  }
  return true;
}

// A host's query: columns of one table, a where text and a parameter.
struct Query {
  const char *title;
  std::vector<std::u16string> columns;
  std::u16string table, where;
};

// One row's value buffers, laid out from the described columns.
struct HostRow {
  std::vector<std::vector<double>> store;  // double-aligned
  std::vector<void *> values;
  std::vector<int16_t> indicators;
  explicit HostRow(const DB_StreamRecord *s) {
    for (int32_t i = 0; i < s->column_count; i++) {
      store.emplace_back(size_t(s->column_defs[i].size + 16) / 2 + 8, 0.0);
      values.push_back(store.back().data());
    }
    indicators.assign(values.size(), 0);
  }
};

void print_value(const SE_COLUMN_DEFW &def, const void *v, int16_t indicator) {
  if (indicator == 1) {
    std::printf(" %10s", "NULL");
    return;
  }
  switch (def.qel_type) {
    case DB_COLTYPE_INT16:
      std::printf(" %10d", *static_cast<const int16_t *>(v));
      break;
    case DB_COLTYPE_INT32:
      std::printf(" %10d", *static_cast<const int32_t *>(v));
      break;
    case DB_COLTYPE_INT64:
      std::printf(" %10lld", (long long)*static_cast<const int64_t *>(v));
      break;
    case DB_COLTYPE_FLOAT32:
      std::printf(" %10.2f", *static_cast<const float *>(v));
      break;
    case DB_COLTYPE_FLOAT64:
      std::printf(" %10.2f", *static_cast<const double *>(v));
      break;
    case DB_COLTYPE_STRING:
    case DB_COLTYPE_NSTRING:
      std::printf(" %10s", demo_utf8(static_cast<const char16_t *>(v)).c_str());
      break;
    default:
      std::printf(" %10s", "(not shown)");
  }
}

// Executes the described stream and prints its rows; false on a failure.
bool execute_and_print(DB_StreamRecord *s) {
  int rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr);
  if (rc != 0) {
    std::printf("    execute: status %d\n", rc);
    return false;
  }
  HostRow row(s);
  int rows = 0;
  while ((rc = DB_stream_fetch_row(s, 0, row.values.data(), row.indicators.data(), nullptr,
                                   nullptr)) == 0) {
    std::printf("   ");
    for (int32_t i = 0; i < s->column_count; i++)
      print_value(s->column_defs[i], row.values[size_t(i)], row.indicators[size_t(i)]);
    std::printf("\n");
    rows++;
  }
  std::printf("    rows: %d (the fetch ended with status %d)\n", rows, rc);
  return rc == SE_FINISHED;
}

// Sets up q on a new stream, describes it and prints its statement and
// columns; the stream, or null on a failure.
DB_StreamRecord *set_up(DB_ConnectionRecord *c, const Query &q, int16_t params,
                        DB_ParameterType *types, DB_ParameterValue *values) {
  DB_StreamSettings settings{};
  settings.array_size = 2;  // three rows come in two array fetches
  settings.attribute_buffer_size = 8192;
  settings.points_buffer_size = 8192;
  DB_StreamRecord *s = nullptr;
  if (DB_stream_init(&s, c, nullptr, &settings) != 0) return nullptr;
  std::vector<SE_WCHAR *> columns;
  for (const std::u16string &col : q.columns)
    columns.push_back(const_cast<SE_WCHAR *>(col.c_str()));
  SE_WCHAR *table = const_cast<SE_WCHAR *>(q.table.c_str());
  SE_SQL_CONSTRUCTW construct{1, &table, const_cast<SE_WCHAR *>(q.where.c_str())};
  SE_QueryInfo info;
  SES_initialize_queryinfo(&info);
  info.num_columns = int32_t(columns.size());
  info.columns = columns.data();
  info.sql_construct = &construct;
  std::printf("  %s\n", q.title);
  DB_stream_set_parameter_info(s, params, types, values);
  int rc = DB_stream_init_query_layer(s, &info, nullptr, nullptr, nullptr);
  SE_Registration reg{};
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  if (rc == 0) rc = DBS_registration_get_by_name(c, (u"QEL." + q.table).c_str(), &reg);
  if (rc == 0) rc = DB_stream_describe_sql(s, &reg, &n, &defs, nullptr, nullptr);
  if (rc != 0) {
    std::printf("    set-up: status %d (ORA-%05d %s)\n", rc, s->extended_error.dbms_error,
                demo_utf8(s->extended_error.message).c_str());
    DB_stream_free(s);
    free(s);
    return nullptr;
  }
  std::printf("    %s\n   ", demo_utf8(s->main_sda.sql_text).c_str());
  for (int16_t i = 0; i < n; i++) std::printf(" %10s", demo_utf8(defs[i].name).c_str());
  std::printf("\n");
  return s;
}

// Frees the stream, then the described columns (the host's).
void release(DB_StreamRecord *s) {
  if (!s) return;
  SE_COLUMN_DEFW *defs = s->column_defs;
  DB_stream_free(s);
  free(s);
  free(defs);
}

bool attribute_query(DB_ConnectionRecord *c) {
  Query q{"Attribute query of the ST_GEOMETRY layer, a where clause and ORDER BY:",
          {u"ID", u"AREA", u"LEN"},
          u"DEMO_ST9003",
          u"ID <> 2 ORDER BY ID DESC"};
  DB_StreamRecord *s = set_up(c, q, 0, nullptr, nullptr);
  bool ok = s && execute_and_print(s);
  release(s);
  return ok;
}

// Runs a described query whose second column is the layer's shape and
// prints each row's id and shape as fetched.
bool print_shapes(DB_StreamRecord *s) {
  struct Shape : COMPRESSED_FEATURE {
    Shape() : COMPRESSED_FEATURE{} {}
    ~Shape() { SES_comp_feature_free(this); }
  } shape;
  int32_t id = 0;
  void *values[2] = {&id, &shape};
  int16_t indicators[2] = {};
  int rc = DB_stream_execute_query(s, 0, 0, nullptr, values);
  if (rc != 0) {
    std::printf("    execute: status %d\n", rc);
    return false;
  }
  int rows = 0;
  SES_FEATURE_LAYER layer{s->layer->eflags, s->layer->coordref, nullptr};
  while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
    std::string label = "ID " + std::to_string(id);
    if (indicators[1] == 1) {
      std::printf("    %-7s no shape\n", label.c_str());
    } else if (int bad = SES_feature_uncompress(1, &shape, &layer); bad != 0) {
      std::printf("    %-7s shape does not decode: status %d\n", label.c_str(), bad);
      return false;
    } else {
      demo_print_shape(label.c_str(), &shape, s->layer);
    }
    rows++;
  }
  std::printf("    rows: %d (the fetch ended with status %d)\n", rows, rc);
  return rc == SE_FINISHED;
}

bool shape_queries(DB_ConnectionRecord *c) {
  const Query queries[] = {
      {"Shapes of the binary layer, each row with its feature:",
       {u"ID", u"SHAPE"},
       u"DEMO_F9001",
       u"ID > 0 ORDER BY ID"},
      {"Shapes of the SDO_GEOMETRY layer:",
       {u"ID", u"SHAPE"},
       u"DEMO_G9002",
       u"ID > 0 ORDER BY ID"},
      {"Shapes of the ST_GEOMETRY layer:",
       {u"ID", u"SHAPE"},
       u"DEMO_ST9003",
       u"ID > 0 ORDER BY ID"},
  };
  for (const Query &q : queries) {
    DB_StreamRecord *s = set_up(c, q, 0, nullptr, nullptr);
    bool ok = s && print_shapes(s);
    release(s);
    if (!ok) return false;
  }
  return true;
}

bool parameter_query(DB_ConnectionRecord *c) {
  int32_t above = 0;
  int16_t indicator = 0;
  DB_ParameterType type{DB_COLTYPE_INT32, 0};
  DB_ParameterValue value{&above, nullptr, &indicator, nullptr};
  Query q{"Parameter query of the SDO_GEOMETRY layer, prepared once:",
          {u"ID"},
          u"DEMO_G9002",
          u"ID > ? ORDER BY ID"};
  DB_StreamRecord *s = set_up(c, q, 1, &type, &value);
  bool ok = s != nullptr;
  for (int32_t v : {1, 2}) {
    if (!ok) break;
    above = v;
    std::printf("    executed with ID > %d:\n", v);
    ok = execute_and_print(s);
  }
  release(s);
  return ok;
}

}  // namespace

bool run_query_demo(const std::u16string &owner_pw, SE_ERRLOG log) {
  std::printf("Queries: query streams over the layers of the shapes part...\n");
  DB_ConnectionRecord *c = demo_open_as_owner(owner_pw, log);
  if (!c) return false;
  c->host_block.host_context = c;
  c->host_block.host_registration_cb = S_registration;
  bool ok = (c->layer_cache || db_layers_cache_create(c, 10) == 0) && register_tables(c) &&
            attribute_query(c) && parameter_query(c) && shape_queries(c);
  if (!ok) std::printf("  failed: status %d (ORA-%05d)\n", c->xerr.status, c->xerr.dbms_error);
  c->host_block.host_registration_cb = nullptr;
  DB_instance_close(c);
  return ok;
}
