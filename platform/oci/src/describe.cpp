// Select-list describe: the Oracle type of each column. Columns that come
// straight from a table are described by their declared type (the server
// reports a domain by its base type, so pg_attribute is read, cached per
// session until the session runs DDL); computed columns by their base type.
// Also OCIParamGet on statements.
#include <algorithm>
#include <cstring>

#include "describe_any.h"
#include "session.h"
#include "stmt.h"

using namespace oci_pg;

namespace oci_pg {
namespace {

// Well-known base type ids.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25,
              kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043, kDate = 1082,
              kTimestamp = 1114, kTimestampTz = 1184, kInterval = 1186, kNumeric = 1700, kXml = 142;

ColDesc chr(ub2 size, ub1 form = SQLCS_IMPLICIT) {
  ColDesc d;
  d.data_type = SQLT_CHR;
  d.char_size = size;
  d.charset_form = form;
  d.char_used = form == SQLCS_NCHAR ? 1 : 0;
  d.data_size = form == SQLCS_NCHAR ? ub2(std::min(4000, size * 2)) : size;
  return d;
}

ColDesc fixed(ub2 type, ub2 size) {
  ColDesc d;
  d.data_type = type;
  d.data_size = size;
  return d;
}

ColDesc number(int typmod) {
  ColDesc d = fixed(SQLT_NUM, 22);
  if (typmod < 4) {
    d.precision = 0;
    d.scale = -127;
  } else {
    int t = typmod - 4;
    d.precision = sb2((t >> 16) & 0xFFFF);
    int scale = t & 0x7FF;
    if (scale & 0x400) scale -= 0x800;  // negative scales are sign-extended 11 bits
    d.scale = sb1(scale);
  }
  return d;
}

ub2 char_len(int typmod, ub2 fallback) { return typmod >= 4 ? ub2(typmod - 4) : fallback; }

// Oracle description of a column declared as schema.type(typmod).
bool map_declared(const std::string &schema, const std::string &type, int typmod, ColDesc &d) {
  if (schema == "oracle") {
    if (type == "varchar2")
      d = chr(char_len(typmod, 4000));
    else if (type == "nvarchar2")
      d = chr(char_len(typmod, 2000), SQLCS_NCHAR);
    else if (type == "date")
      d = fixed(SQLT_DAT, 7);
    else
      return false;
    return true;
  }
  if (schema == "SYS") {
    if (type == "FLOAT") {
      d = fixed(SQLT_NUM, 22);
      d.precision = 126;
      d.scale = -127;
    } else if (type == "RAW")
      d = fixed(SQLT_BIN, 2000);
    else if (type == "LONG")
      d = fixed(SQLT_LNG, 0);
    else if (type == "LONG RAW")
      d = fixed(SQLT_LBI, 0);
    else if (type == "BLOB")
      d = fixed(SQLT_BLOB, 4000);
    else if (type == "CLOB")
      d = fixed(SQLT_CLOB, 4000);
    else if (type == "NCLOB") {
      d = fixed(SQLT_CLOB, 4000);
      d.charset_form = SQLCS_NCHAR;
    } else
      return false;
    return true;
  }
  return false;
}

// Oracle description of a value of a base type.
ColDesc map_base(Oid type, int typmod) {
  switch (type) {
    case kText:
      return chr(4000);
    case kVarchar:
      return chr(char_len(typmod, 4000));
    case kBpchar: {
      ColDesc d = chr(char_len(typmod, 1));
      d.data_type = SQLT_AFC;
      return d;
    }
    case kNumeric:
      return number(typmod);
    case kInt2:
    case kInt4:
    case kInt8:
    case kBool:
      return number(-1);
    case kFloat4:
      return fixed(SQLT_IBFLOAT, 4);
    case kFloat8:
      return fixed(SQLT_IBDOUBLE, 8);
    case kDate:
      return fixed(SQLT_DAT, 7);
    case kTimestamp: {
      if (typmod == 0) return fixed(SQLT_DAT, 7);  // the DATE domain
      ColDesc d = fixed(SQLT_TIMESTAMP, 11);
      d.scale = sb1(typmod < 0 ? 6 : typmod);
      return d;
    }
    case kTimestampTz: {
      ColDesc d = fixed(SQLT_TIMESTAMP_TZ, 13);
      d.scale = sb1(typmod < 0 ? 6 : typmod);
      return d;
    }
    case kBytea:
      return fixed(SQLT_BIN, 2000);
    case kInterval: {
      // A year-month range in the modifier (interval year to month), else
      // days to seconds; the leading field's precision is Oracle's default,
      // and a value of no declared type (a bind, a function's value) has
      // Oracle's widest precisions (interval_shape).
      const bool ym = typmod >= 0 && ((typmod >> 16) & 0x6) != 0;
      ColDesc d = fixed(ym ? SQLT_INTERVAL_YM : SQLT_INTERVAL_DS, ym ? 5 : 11);
      const IntervalShape shape = interval_shape(typmod);
      d.precision = sb2(shape.leading);
      d.scale = sb1(ym ? 0 : shape.fraction);
      return d;
    }
    default:
      return chr(4000);
  }
}

uint64_t decl_key(Oid table, int attnum) {
  return (uint64_t(table) << 16) | uint64_t(attnum & 0xFFFF);
}

// Reads the declared types of the table columns not yet cached.
bool load_declared(const std::vector<ServerCol> &cols, Conn &c, OraError *err) {
  std::string rels = "{", nums = "{";
  bool any = false;
  for (const ServerCol &col : cols) {
    if (!col.table || col.attnum <= 0 || c.declared.count(decl_key(col.table, col.attnum)))
      continue;
    if (any) {
      rels += ",";
      nums += ",";
    }
    rels += std::to_string(col.table);
    nums += std::to_string(col.attnum);
    any = true;
  }
  if (!any) return true;
  ParamRow p;
  p.resize(2);
  p.values[0] = rels + "}";
  p.values[1] = nums + "}";
  p.nulls[0] = p.nulls[1] = 0;
  PgResult r = c.query(
      "SELECT a.attrelid, a.attnum, n.nspname, t.typname, a.atttypmod, a.attnotnull, "
      "bn.nspname, bt.typname, t.typtypmod, (SELECT f.kind || f.text FROM oci_sys.column_forms f "
      "WHERE f.relid = a.attrelid AND f.attnum = a.attnum), bt.typcategory "
      "FROM pg_catalog.pg_attribute a "
      "JOIN unnest($1::oid[], $2::int2[]) k(rel, num) ON a.attrelid = k.rel AND a.attnum = k.num "
      "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
      "JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace "
      "LEFT JOIN pg_catalog.pg_type bt ON bt.oid = t.typbasetype "
      "LEFT JOIN pg_catalog.pg_namespace bn ON bn.oid = bt.typnamespace",
      &p, err);
  if (!r) return false;
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    Conn::Declared d;
    d.schema = PQgetvalue(r.get(), i, 2);
    d.type = PQgetvalue(r.get(), i, 3);
    d.typmod = std::atoi(PQgetvalue(r.get(), i, 4));
    d.notnull = PQgetvalue(r.get(), i, 5)[0] == 't';
    d.form = PQgetvalue(r.get(), i, 9);
    ColDesc probe;
    // A domain over an array is a collection type, described as itself.
    const bool collection = !PQgetisnull(r.get(), i, 10) && PQgetvalue(r.get(), i, 10)[0] == 'A';
    if (!map_declared(d.schema, d.type, d.typmod, probe) && !PQgetisnull(r.get(), i, 7) &&
        !collection) {
      // A domain of its own: describe it by the domain's base type.
      d.schema = PQgetvalue(r.get(), i, 6);
      d.type = PQgetvalue(r.get(), i, 7);
      d.typmod = std::atoi(PQgetvalue(r.get(), i, 8));
    }
    Oid rel = Oid(std::strtoul(PQgetvalue(r.get(), i, 0), nullptr, 10));
    c.declared[decl_key(rel, std::atoi(PQgetvalue(r.get(), i, 1)))] = std::move(d);
  }
  return true;
}

// Base type id of a pg_catalog type name (declared columns of native types).
Oid catalog_type(const std::string &name) {
  static const struct {
    const char *name;
    Oid oid;
  } kTypes[] = {{"text", kText},
                {"varchar", kVarchar},
                {"bpchar", kBpchar},
                {"numeric", kNumeric},
                {"int2", kInt2},
                {"int4", kInt4},
                {"int8", kInt8},
                {"bool", kBool},
                {"float4", kFloat4},
                {"float8", kFloat8},
                {"date", kDate},
                {"timestamp", kTimestamp},
                {"timestamptz", kTimestampTz},
                {"bytea", kBytea},
                {"interval", kInterval},
                {nullptr, 0}};
  for (auto *t = kTypes; t->name; ++t)
    if (name == t->name) return t->oid;
  return 0;
}

// Whether a column is computed (a union's, an expression's): the server
// names no table column for it.
bool computed_column(const ServerCol &col) { return !col.table || col.attnum <= 0; }

// Reads the Oracle names of the computed columns' types not yet known: an
// object type (a standalone composite type, or a domain over one: a
// subtype) describes as a named object, as Oracle describes a union's or an
// expression's object value; other types keep their base type's describe.
bool load_object_types(OCIStmt *s, Conn &c, OraError *err) {
  std::string oids = "{";
  bool any = false;
  for (const ServerCol &col : s->cols) {
    if (!computed_column(col) || col.type < 16384 || col.type == c.varchar2_type ||
        col.type == c.nvarchar2_type || c.object_types.count(col.type))
      continue;
    oids += (any ? "," : "") + std::to_string(col.type);
    any = true;
    c.object_types[col.type] = {};  // not an object type unless the catalogue says so
  }
  if (!any) return true;
  ParamRow p;
  p.resize(1);
  p.values[0] = oids + "}";
  p.nulls[0] = 0;
  PgResult r = c.query(
      "SELECT t.oid, n.nspname, t.typname FROM pg_catalog.pg_type t "
      "JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace "
      "LEFT JOIN pg_catalog.pg_type bt ON bt.oid = t.typbasetype "
      "JOIN pg_catalog.pg_class k ON k.oid = CASE WHEN t.typtype = 'd' THEN bt.typrelid "
      "ELSE t.typrelid END "
      "WHERE t.oid = ANY ($1::oid[]) AND k.relkind = 'c' AND (t.typtype = 'c' OR "
      "(t.typtype = 'd' AND bt.typtype = 'c'))",
      &p, err);
  if (!r) {
    for (const ServerCol &col : s->cols) c.object_types.erase(col.type);
    return false;
  }
  for (int i = 0; i < PQntuples(r.get()); ++i)
    c.object_types[Oid(std::strtoul(PQgetvalue(r.get(), i, 0), nullptr, 10))] = {
        PQgetvalue(r.get(), i, 1), PQgetvalue(r.get(), i, 2)};
  return true;
}

bool load_string_types(OCIStmt *s, Conn &c, OraError *err) {
  if (c.string_types_known) return true;
  bool needed = false;
  for (const ServerCol &col : s->cols) needed = needed || (!col.table && col.type >= 16384);
  return !needed || look_up_string_types(c, err);
}

ColDesc describe_col(const ServerCol &col, const Conn &c) {
  ColDesc d;
  auto it = col.table ? c.declared.find(decl_key(col.table, col.attnum)) : c.declared.end();
  if (it != c.declared.end()) {
    const Conn::Declared &dc = it->second;
    if (!map_declared(dc.schema, dc.type, dc.typmod, d)) {
      Oid base = dc.schema == "pg_catalog" ? catalog_type(dc.type) : 0;
      if (base) {
        d = map_base(base, dc.typmod);
      } else {
        d = map_base(col.type, col.typmod);
        if (col.type != kText && col.type != kVarchar && catalog_type(dc.type) == 0 &&
            col.kind == SrcKind::Text && dc.schema != "pg_catalog") {
          d.data_type = SQLT_NTY;  // a user-defined type (objects come later)
          d.type_name = dc.type;
          d.schema_name = dc.schema;
        }
      }
    }
    d.is_null = dc.notnull ? 0 : 1;
    // The form the column was declared with: RAW(n)'s length, NCHAR.
    if (dc.form.size() > 1 && dc.form[0] == 'R') {
      d.data_size = ub2(std::atoi(dc.form.c_str() + 1));
    } else if (dc.form == "N") {
      d.charset_form = SQLCS_NCHAR;
      d.char_used = 1;
      d.data_size = ub2(std::min(4000, d.char_size * 2));
    } else if (dc.form.size() > 1 && dc.form[0] == 'I') {
      d.precision = sb2(std::atoi(dc.form.c_str() + 1));
    }
  } else if (col.type && col.type == c.varchar2_type) {
    d = chr(char_len(col.typmod, 4000));
  } else if (col.type && col.type == c.nvarchar2_type) {
    d = chr(char_len(col.typmod, 2000), SQLCS_NCHAR);
  } else {
    d = map_base(col.type, col.typmod);
    auto object = computed_column(col) ? c.object_types.find(col.type) : c.object_types.end();
    if (object != c.object_types.end() && !object->second.second.empty()) {
      d.data_type = SQLT_NTY;
      d.schema_name = object->second.first;
      d.type_name = object->second.second;
    }
  }
  if (col.type == kXml) {  // XMLType: an object of SYS.XMLTYPE
    d.data_type = SQLT_NTY;
    d.type_name = "XMLTYPE";
    d.schema_name = "SYS";
  }
  d.name = col.name;
  return d;
}

}  // namespace

// The type ids of VARCHAR2 and NVARCHAR2 values (a computed column, as
// CAST(... AS VARCHAR2(n)), describes by its own type's modifier).
bool look_up_string_types(Conn &c, OraError *err) {
  if (c.string_types_known) return true;
  const std::string sql =
      std::string(
          "SELECT to_regtype('oracle.varchar2')::oid, to_regtype('oracle.nvarchar2')::oid, "
          "to_regtype('\"MDSYS\".\"SDO_GEOMETRY\"')::oid, to_regprocedure('") +
      Conn::kSdoWireRoutine + "(\"MDSYS\".\"SDO_GEOMETRY\")') IS NOT NULL, to_regprocedure('" +
      Conn::kStFieldsRoutine + "(record, text[])') IS NOT NULL";
  PgResult r = c.query(sql, nullptr, err);
  if (!r) return false;
  if (PQntuples(r.get()) == 1) {
    c.varchar2_type = Oid(std::strtoul(PQgetvalue(r.get(), 0, 0), nullptr, 10));
    c.nvarchar2_type = Oid(std::strtoul(PQgetvalue(r.get(), 0, 1), nullptr, 10));
    c.sdo_type = Oid(std::strtoul(PQgetvalue(r.get(), 0, 2), nullptr, 10));
    c.sdo_wire = c.sdo_type && PQgetvalue(r.get(), 0, 3)[0] == 't';
    c.st_fields = PQgetvalue(r.get(), 0, 4)[0] == 't';
  }
  c.string_types_known = true;
  return true;
}

namespace {

constexpr Oid kTimestampTzType = 1184;

// Settles whether the values of type t read in binary: scalars by
// binary_result_type (and a timestamp with time zone: zoned), composites,
// arrays and domains by their parts. -1 while a part is not looked up.
int wire_binary(WireTypes &types, Oid t, const Conn &c, bool *zoned, int depth = 0) {
  if (t == kTimestampTzType) return *zoned = true, 1;
  if (binary_result_type(t, c.varchar2_type, c.nvarchar2_type)) return 1;
  auto it = types.find(t);
  if (it == types.end()) return -1;
  if (depth > kMaxWireDepth) return 0;
  WireType &w = it->second;  // the map only changes here, in place
  if (w.binary < 0) {
    bool z = false;
    int fit = 0;
    if (w.kind == 'd' || w.kind == 'a') {
      fit = wire_binary(types, w.child, c, &z, depth + 1);
    } else if (w.kind == 'c') {
      fit = 1;
      for (size_t k = 0; k < w.fields.size() && fit != 0; ++k) {
        int one = wire_binary(types, w.fields[k], c, &z, depth + 1);
        if (one <= 0) fit = one;
      }
    }
    if (fit < 0) return -1;
    w.binary = fit;
    w.zoned = z;
  }
  if (w.binary == 1 && w.zoned) *zoned = true;
  return w.binary;
}

}  // namespace

int binary_results_fit(const PGresult *r, Conn &c, bool *zoned) {
  *zoned = false;
  auto types = std::make_shared<WireTypes>(*c.wire_types);
  int fit = 1;
  for (int j = 0; j < PQnfields(r) && fit != 0; ++j) {
    const Oid t = PQftype(r, j);
    if (binary_result_type(t, c.varchar2_type, c.nvarchar2_type)) continue;
    if (t >= 16384 && !c.string_types_known) {
      fit = -1;
      continue;
    }
    int one = wire_binary(*types, t, c, zoned);
    if (one < 0 && !types->count(t) &&
        std::find(c.wire_types_wanted.begin(), c.wire_types_wanted.end(), t) ==
            c.wire_types_wanted.end())
      c.wire_types_wanted.push_back(t);
    if (one <= 0) fit = one;
  }
  c.wire_types = std::move(types);
  return fit;
}

bool look_up_wire_types(Conn &c, OraError *err) {
  if (c.wire_types_wanted.empty()) return true;
  std::string list = "{";
  for (size_t i = 0; i < c.wire_types_wanted.size(); ++i)
    list += (i ? "," : "") + std::to_string(c.wire_types_wanted[i]);
  list += "}";
  c.wire_types_wanted.clear();
  ParamRow p;
  p.resize(1);
  p.values[0] = list;
  p.nulls[0] = 0;
  // Every type the values of the wanted ones are made of: a domain's base,
  // an array's element type, a composite's fields (in order).
  PgResult r = c.query(
      "WITH RECURSIVE walk(oid) AS (SELECT unnest($1::oid[]) UNION "
      "SELECT x.part FROM walk w JOIN pg_catalog.pg_type t ON t.oid = w.oid CROSS JOIN LATERAL ("
      "SELECT t.typbasetype AS part WHERE t.typtype = 'd' UNION ALL "
      "SELECT t.typelem WHERE t.typtype = 'b' AND t.typcategory = 'A' AND t.typelem <> 0 UNION ALL "
      "SELECT a.atttypid FROM pg_catalog.pg_attribute a WHERE t.typtype = 'c' AND "
      "a.attrelid = t.typrelid AND a.attnum > 0 AND NOT a.attisdropped) x) "
      "SELECT t.oid, t.typtype, t.typcategory = 'A' AND t.typelem <> 0, t.typbasetype, t.typelem, "
      "(SELECT string_agg(a.atttypid::text, ',' ORDER BY a.attnum) FROM pg_catalog.pg_attribute a "
      "WHERE t.typtype = 'c' AND a.attrelid = t.typrelid AND a.attnum > 0 AND NOT a.attisdropped) "
      "FROM walk w JOIN pg_catalog.pg_type t ON t.oid = w.oid",
      &p, err);
  if (!r) return false;
  auto types = std::make_shared<WireTypes>(*c.wire_types);
  for (int i = 0; i < PQntuples(r.get()); ++i) {
    WireType w;
    const char typtype = PQgetvalue(r.get(), i, 1)[0];
    const bool array = PQgetvalue(r.get(), i, 2)[0] == 't';
    if (typtype == 'd') {
      w.kind = 'd';
      w.child = Oid(std::strtoul(PQgetvalue(r.get(), i, 3), nullptr, 10));
    } else if (typtype == 'c') {
      w.kind = 'c';
      for (const char *f = PQgetvalue(r.get(), i, 5); *f;) {
        char *end = nullptr;
        w.fields.push_back(Oid(std::strtoul(f, &end, 10)));
        f = *end == ',' ? end + 1 : end;
      }
    } else if (typtype == 'b' && array) {
      w.kind = 'a';
      w.child = Oid(std::strtoul(PQgetvalue(r.get(), i, 4), nullptr, 10));
    }
    types->emplace(Oid(std::strtoul(PQgetvalue(r.get(), i, 0), nullptr, 10)), std::move(w));
  }
  c.wire_types = std::move(types);
  return true;
}

void set_server_cols(OCIStmt *s, const PGresult *r) {
  int n = PQnfields(r) - (s->row_addresses && PQnfields(r) > 0 ? 1 : 0);
  s->cols.assign(size_t(n), ServerCol{});
  const auto &names = s->tr->column_names;
  for (int j = 0; j < n; ++j) {
    ServerCol &c = s->cols[size_t(j)];
    c.name = names.size() == size_t(n) ? names[size_t(j)] : PQfname(r, j);
    c.table = PQftable(r, j);
    c.attnum = PQftablecol(r, j);
    set_server_col_type(c, PQftype(r, j), PQfmod(r, j), PQfformat(r, j) == 1);
  }
  s->desc.clear();
  s->described = false;
}

void set_server_col_type(ServerCol &c, Oid type, int typmod, bool binary) {
  c.type = type;
  c.typmod = typmod;
  c.kind = src_kind(c.type, c.typmod);
  c.interval = interval_shape(c.typmod);
  c.binary = binary;
  if (c.binary && c.kind == SrcKind::Bytea) c.kind = SrcKind::Bytes;
}

bool ensure_described(OCIStmt *s, Conn &c, OraError *err) {
  if (s->described) return true;
  if (!load_declared(s->cols, c, err) || !load_string_types(s, c, err) ||
      !load_object_types(s, c, err))
    return false;
  s->desc.clear();
  const std::vector<int> &literals = s->tr->column_literal_chars;
  for (ServerCol &col : s->cols) {
    s->desc.push_back(describe_col(col, c));
    ColDesc &d = s->desc.back();
    // A character literal alone is a CHAR of its length.
    const size_t j = s->desc.size() - 1;
    if (literals.size() == s->cols.size() && literals[j] > 0 && !col.table &&
        d.data_type == SQLT_CHR && d.charset_form != SQLCS_NCHAR) {
      d.data_type = SQLT_AFC;
      d.char_size = ub2(literals[j]);
      d.data_size = ub2(literals[j]);
    }
    if (d.data_type == SQLT_INTERVAL_YM || d.data_type == SQLT_INTERVAL_DS)
      col.interval.leading = d.precision;
  }
  s->described = true;
  return true;
}

int copies_long_column(Conn &c, const std::string &query, const ParamRow *params, OraError *err) {
  if (query.empty() || c.copies_without_long.count(query)) return 0;
  PgResult shape;
  for (int attempt = 0; attempt < 2 && !shape; ++attempt) {
    std::vector<Cmd> body(2);
    body[0].op = Cmd::Op::Prepare;
    body[0].text = query;
    if (params) body[0].types = params->types;
    // Placeholders the query leaves untyped describe as text.
    if (attempt == 1)
      for (Oid &t : body[0].types) t = t ? t : Oid(25);
    body[1].op = Cmd::Op::Describe;
    std::vector<PgResult> out;
    OraError oe;
    if (c.execute(std::move(body), Wrap::Guard, false, out, &oe)) {
      shape = std::move(out.back());
    } else if (c.lost()) {
      *err = oe;
      return -1;
    } else if (c.last_sqlstate() != "42P18" || !params) {
      return 0;  // the statement itself reports what the server refuses
    }
  }
  if (!shape) return 0;
  std::vector<ServerCol> cols(size_t(PQnfields(shape.get())));
  for (size_t j = 0; j < cols.size(); ++j) {
    cols[j].table = PQftable(shape.get(), int(j));
    cols[j].attnum = PQftablecol(shape.get(), int(j));
  }
  if (!load_declared(cols, c, err)) return -1;
  for (const ServerCol &col : cols) {
    auto it = col.table ? c.declared.find(decl_key(col.table, col.attnum)) : c.declared.end();
    if (it != c.declared.end() && it->second.schema == "SYS" &&
        (it->second.type == "LONG" || it->second.type == "LONG RAW"))
      return 1;
  }
  if (c.copies_without_long.size() >= Conn::kCopiesKept) c.copies_without_long.clear();
  c.copies_without_long.insert(query);
  return 0;
}

// Batch error pos (from 0) of the execution that reported on `from`: into
// the error handle at *out when the caller allocated one there, else into a
// new error handle of the environment (freed with it, or by the caller).
sword batch_error_get(OCIError *from, OCIError *err, void **out, ub4 pos) {
  if (pos >= from->batch.size()) return fail(err, ORA_NO_DESCRIPTOR);
  OCIError *to = *out ? live<OCIError>(*out, OCI_HTYPE_ERROR) : nullptr;
  if (!to) {
    void *h = nullptr;
    if (OCIHandleAlloc(from->env, &h, OCI_HTYPE_ERROR, 0, nullptr) != OCI_SUCCESS)
      return fail(err, ORA_OUT_OF_MEMORY);
    to = static_cast<OCIError *>(h);
  }
  to->rec = from->batch[pos];
  *out = to;
  return OCI_SUCCESS;
}

}  // namespace oci_pg

extern "C" sword OCIParamGet(const void *hndlp, ub4 htype, OCIError *errhp, void **parmdpp,
                             ub4 pos) {
  OCIError *err = error_of(errhp);
  if (!err || !parmdpp) return OCI_INVALID_HANDLE;
  if (htype == OCI_DTYPE_PARAM) {
    OCIParam *list = live<OCIParam>(hndlp, OCI_DTYPE_PARAM);
    if (!list) return OCI_INVALID_HANDLE;
    return guarded(err, [&]() -> sword { return describe_list_get(list, err, parmdpp, pos); });
  }
  if (htype == OCI_HTYPE_ERROR) {
    OCIError *batch = live<OCIError>(hndlp, OCI_HTYPE_ERROR);
    if (!batch) return OCI_INVALID_HANDLE;
    return guarded(err, [&]() -> sword { return batch_error_get(batch, err, parmdpp, pos); });
  }
  if (htype != OCI_HTYPE_STMT) {
    if (!registry_find(hndlp, htype)) return OCI_INVALID_HANDLE;
    return fail(err, ORA_UNIMPLEMENTED, "describe of this handle kind");
  }
  OCIStmt *s = live<OCIStmt>(hndlp, OCI_HTYPE_STMT);
  if (!s) return OCI_INVALID_HANDLE;
  return guarded(err, [&]() -> sword {
    clear_error(err);
    if (s->cols.empty() && !s->executed) return fail(err, ORA_NOT_EXECUTED);
    if (pos == 0 || pos > s->cols.size()) return fail(err, ORA_NO_DESCRIPTOR);
    if (!s->described) {
      auto c = s->conn.lock();
      if (!c || c->lost()) return fail(err, ORA_NOT_CONNECTED);
      auto lock = call_lock(c.get(), s);
      OraError oe;
      if (!ensure_described(s, *c, &oe)) return fail(err, oe);
    }
    auto *p = new OCIParam;
    p->type = OCI_DTYPE_PARAM;
    p->env = s->env;
    p->stmt = s;
    p->pos = pos;
    p->desc = s->desc[pos - 1];
    s->params.push_back(p);
    registry_add(p);
    *parmdpp = p;
    return OCI_SUCCESS;
  });
}
