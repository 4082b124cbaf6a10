// ST spatial references: the ST srid whose offsets, units and definition
// equal a coordinate reference's, found in ST_SPATIAL_REFERENCES or made
// through the type schema's packages (with the coordinate system it
// names); the map from a layer's repository srid to its ST srid through
// SPATIAL_REFERENCES.auth_srid, with one cached statement per connection;
// and the reads of a spatial reference by ST srid.
// Not here: the column catalogue (st_columns.cpp), the stored value
// (st_value.cpp).
#include <cstring>
#include <string>

#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "geometry_internal.h"
#include "kro.h"
#include "kvr_coordref.h"
#include "qel_log.h"
#include "qel_status.h"
#include "st_internal.h"

namespace stgeom {

// Callers send positive statement statuses here and pass negative ones on unchanged. The Oracle
// error is read from the statement's own record, so this must run before db_sda_free; the searches
// below record first and free afterwards.
int record_failure(DB_SDA_DEF *sda) {
  dberr(sda->connection, db_sda_oci_error(sda));
  return SE_DB_IO_ERROR;
}

// With direct false the PL/SQL code goes through db_plsql_call_status, which also gets the message
// naming the procedure. With direct true the raw code is stored in the connection's error record,
// message is not used, and an empty error_string leaves the recorded message text as it was.
int block_status(DB_ConnectionRecord *conn, int32_t code, const SE_WCHAR *error_string, bool direct,
                 const std::u16string &message) {
  if (!direct) return db_plsql_call_status(conn, code, error_string, message.c_str());
  conn->xerr.status = SE_DB_IO_ERROR;
  conn->xerr.dbms_error = code;
  if (error_string[0]) db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, error_string);
  return SE_DB_IO_ERROR;
}

}  // namespace stgeom

// One block inserts every ST spatial reference, setup's defaults included.
std::u16string db_stgeom_spref_insert_block(DB_ConnectionRecord *conn, bool srid_out) {
  const SE_WCHAR *o = db_st_type_owner(conn);
  // Setup and S_create_spref share this text, so a placeholder renamed here must be renamed in
  // every binder. It has 24 value placeholders, and srid_out adds :srid_out as a 25th. The handler
  // turns any exception into :sql_code and :error_string, so a failed insert comes back as output
  // values and not as a failed execute.
  return db_wformat(
      "DECLARE spatial %U.st_spref_util.spatial_ref_record_t; BEGIN spatial.srid := :srid; "
      "spatial.sr_name := :sr_name; spatial.x_offset := :falsex; spatial.y_offset := :falsey; "
      "spatial.xyunits := :xyunits; spatial.z_offset := :falsez; spatial.z_scale := :zunits; "
      "spatial.m_offset := :falsem; spatial.m_scale := :munits; spatial.min_x := :min_x; "
      "spatial.max_x := :max_x; spatial.min_y := :min_y; spatial.max_y := :max_y; spatial.min_z "
      ":= :min_z; spatial.max_z := :max_z; spatial.min_m := :min_m; spatial.max_m := :max_m; "
      "spatial.cs_id := :cs_id; spatial.cs_name := :cs_name; spatial.cs_type := :cs_type; "
      "spatial.organization := :organization; spatial.org_coordsys_id := :org_coordsys_id; "
      "spatial.definition := :definition; spatial.description := :description; "
      "%U.st_spref_util.insert_spref (spatial%s);:sql_code := %U.st_type_user.SE_SUCCESS; "
      "EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;",
      o, o, srid_out ? ",:srid_out" : "", o);
}

namespace {

using namespace stgeom;

// get_cref_id tests for this code after adding 20000, that is for a status of -6: the lookup
// procedure found no such coordinate system and one has to be inserted.
constexpr int kNoCoordSys = -20006;
// Both ends belong to the range: S_default_srid compares with >= and <=, and S_pick does the same,
// so the two must change together.
constexpr int32_t kDefaultLow = 2000, kDefaultHigh = 300000;
// The minimum lies above the maximum on purpose: the inverted pair marks an extent that covers
// nothing, and is stored when no layer supplies one.
constexpr double kEmptyMin = 9.999e35, kEmptyMax = -9.999e35;

// The binds keep the addresses of these members, so a CrefValues must stay alive and unmoved until
// its statement has been executed.
struct CrefValues {
  double falsex, falsey, xyunits, falsez, zunits, falsem, munits;
  std::u16string text; /* "UNKNOWN" when the reference has none */
};

// The converted text is copied into a string of its own. Putting "UNKNOWN" for an empty
// description works in both directions: a reference created with that definition is found again by
// the next search for an undescribed one.
CrefValues S_values(DB_ConnectionRecord *conn, const KvrCoordRefRecord *c) {
  CrefValues v{c->falsex, c->falsey, c->xyunits, c->falsez, c->zunits, c->falsem, c->munits, {}};
  v.text = c->description && c->description[0] ? std::u16string(TOWSTR(conn, c->description, 1))
                                               : std::u16string(u"UNKNOWN");
  return v;
}

// The bind call takes a non-const pointer, hence the cast. Only the address is registered here and
// the value is read at execution, so v must outlive the execute.
int S_bind_double(DB_SDA_DEF *sda, const char *name, const double *v) {
  return db_sda_bind_by_name(sda, name, const_cast<double *>(v), 8, SQLT_FLT, nullptr, nullptr);
}
// Also used for output parameters: get_cref_id and S_create_spref pass the address of a non-const
// local that the block writes to, despite the const in this signature.
int S_bind_int(DB_SDA_DEF *sda, const char *name, const int32_t *v, OCIInd *ind = nullptr) {
  return db_sda_bind_by_name(sda, name, const_cast<int32_t *>(v), 4, SQLT_INT, ind, nullptr);
}
// The length is in bytes and includes the terminator, as SQLT_STR expects: "UNKNOWN" has 7 units,
// so (7 + 1) * 2 gives 16. The string must live until the execute, because its own buffer is
// bound.
int S_bind_text(DB_SDA_DEF *sda, const char *name, const std::u16string &v) {
  return db_sda_bind_by_name(sda, name, const_cast<char16_t *>(v.c_str()), sb4((v.size() + 1) * 2),
                             SQLT_STR, nullptr, nullptr);
}

int S_bind_xy(DB_SDA_DEF *sda, const CrefValues &v) {
  int rc = S_bind_double(sda, ":falsex", &v.falsex);
  if (rc == 0) rc = S_bind_double(sda, ":falsey", &v.falsey);
  if (rc == 0) rc = S_bind_double(sda, ":xyunits", &v.xyunits);
  if (rc == 0) rc = S_bind_text(sda, ":srtext", v.text);
  return rc;
}
// Oracle rejects a bind whose name is not in the statement, so z and m must be the same flags that
// decided whether the z and m conditions were added to the text.
int S_bind_zm(DB_SDA_DEF *sda, const CrefValues &v, bool z, bool m) {
  int rc = 0;
  if (z) rc = S_bind_double(sda, ":falsez", &v.falsez);
  if (rc == 0 && z) rc = S_bind_double(sda, ":zunits", &v.zunits);
  if (rc == 0 && m) rc = S_bind_double(sda, ":falsem", &v.falsem);
  if (rc == 0 && m) rc = S_bind_double(sda, ":munits", &v.munits);
  return rc;
}

// Runs a prepared query that fetches up to n srids; the count fetched or a
// failure (recorded).
int S_fetch_srids(DB_SDA_DEF *sda, int32_t *srids, int n, int *count) {
  // srids must have room for n values. The statement is executed with no rows and then fetched as
  // one array. Fewer than n matches end in DB_ORA_NO_DATA although rows did arrive, so that status
  // counts as success and *count tells the result: asking for 10 when 3 match gives status 0 and a
  // count of 3.
  int rc = db_sda_define_by_pos(sda, 1, srids, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc > 0) return record_failure(sda);
  rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(sda, ub4(n));
  *count = sda->rows_processed;
  if (rc == DB_ORA_NO_DATA || rc == 0) return 0;
  return rc > 0 ? record_failure(sda) : rc;
}

// A matching srid of the default range; *srid 0 and -999 answer "none".
int S_default_srid(DB_ConnectionRecord *conn, const KvrCoordRefRecord *c, int32_t cs_id,
                   int32_t *srid) {
  *srid = 0;
  CrefValues v = S_values(conn, c);
  // An offset of 0 with a scale of 1 is taken as "no z" (or "no m"), and that part is then left
  // out of the comparison. With falsez 0 and zunits 1 a row with any z offset matches; with falsez
  // -100 both z_offset and z_scale must be equal.
  bool z = v.falsez != 0.0 || v.zunits != 1.0, m = v.falsem != 0.0 || v.munits != 1.0;
  std::u16string sql = db_wformat(
      "SELECT srid FROM %U.ST_SPATIAL_REFERENCES WHERE x_offset = :falsex AND y_offset = :falsey "
      "AND xyunits = :xyunits AND definition = :srtext AND cs_id = :csid AND srid >= :min_id AND "
      "srid <= :max_id ",
      db_st_type_owner(conn));
  // %U carries the statement built so far, so each optional condition is appended to the end. This
  // works because the base text ends inside its WHERE clause.
  if (z) sql = db_wformat("%U AND z_offset = :falsez AND z_scale = :zunits ", sql.c_str());
  if (m) sql = db_wformat("%U AND m_offset = :falsem AND m_scale = :munits ", sql.c_str());
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // The largest number of binds: four from S_bind_xy, four from S_bind_zm, then :csid, :min_id and
  // :max_id. Without the z or m conditions fewer are made.
  sda.nbind_cols = 11;
  sda.ndfn_cols = 1;
  int32_t low = kDefaultLow, high = kDefaultHigh, found = DB_SRID_NONE;
  int count = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) {
    rc = S_bind_xy(&sda, v);
    if (rc == 0) rc = S_bind_zm(&sda, v, z, m);
    if (rc == 0) rc = S_bind_int(&sda, ":csid", &cs_id);
    if (rc == 0) rc = S_bind_int(&sda, ":min_id", &low);
    if (rc == 0) rc = S_bind_int(&sda, ":max_id", &high);
    rc = rc > 0 ? record_failure(&sda) : S_fetch_srids(&sda, &found, 1, &count);
  }
  db_sda_free(&sda);
  // On failure *srid stays 0, while a search without a match gives DB_SRID_NONE. Callers therefore
  // accept a result only when the status is 0 and the srid is above 0.
  if (rc != 0) return rc;
  *srid = count > 0 ? found : DB_SRID_NONE;
  return 0;
}

// Name and type of a coordinate-system text; -143 when it is none of the
// three kinds.
int S_cs_name_type(const char *text, std::u16string *name, std::u16string *type) {
  // A null or empty text is never parsed; it leaves cs null and falls through to the last branch.
  // The name is appended to *name, so callers pass an empty string.
  kro_coordsys cs = text && text[0] ? kro_coordsys_from_string(text) : nullptr;
  char buf[256] = {};
  int rc = 0;
  // The name functions return 0 on success. A system whose name cannot be read fails its branch
  // and goes on to the next test, so a kind is reported only together with a name.
  if (cs && kro_projcs_p(cs) && kro_projcs_name(cs, buf, sizeof buf) == 0) {
    *type = u"PROJECTED";
  } else if (cs && kro_geogcs_p(cs) && kro_geogcs_name(cs, buf, sizeof buf) == 0) {
    *type = u"GEOGRAPHIC";
  } else if (text && strstr(text, "UNKNOWN")) {
    snprintf(buf, sizeof buf, "%s", "Unknown_CoordSys");
    *type = u"UNSPECIFIED";
  } else {
    rc = SE_COORDSYS_NOT_DESCRIBED;
  }
  if (cs) kro_coordsys_del(cs);
  // Each byte is widened through unsigned char. A plain signed char would be sign-extended,
  // turning byte 0xE9 into 0xFFE9 where 0x00E9 is wanted.
  for (const char *p = buf; *p; p++) name->push_back(static_cast<unsigned char>(*p));
  return rc;
}

// The id range of a coordinate-system type (low inclusive, high exclusive).
void S_id_range(const std::u16string &type, int32_t *low, int32_t *high) {
  // The ranges do not overlap, so an id tells its type: PROJECTED takes 202000 to 203999,
  // GEOGRAPHIC 204000 to 499999, and any other type 500000 to 501999.
  if (type == u"PROJECTED") {
    *low = 202000, *high = 204000;
  } else if (type == u"GEOGRAPHIC") {
    *low = 204000, *high = 500000;
  } else {
    *low = 500000, *high = 502000;
  }
}

int S_next_cref_id(DB_ConnectionRecord *conn, const std::u16string &type, int32_t *id) {
  int32_t low, high, max = 0;
  S_id_range(type, &low, &high);
  std::u16string sql =
      db_wformat("SELECT MAX(id) FROM %U.ST_COORDINATE_SYSTEMS WHERE id >= :low AND ID < :high",
                 db_st_type_owner(conn));
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 1;
  // MAX over no rows still returns one row, holding NULL, so an empty range shows up as indicator
  // -1 and not as DB_ORA_NO_DATA. The first id is then low itself: 202000 for the first projected
  // system, and 202015 when the highest present is 202014.
  OCIInd ind = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) {
    rc = S_bind_int(&sda, ":low", &low);
    if (rc == 0) rc = S_bind_int(&sda, ":high", &high);
    if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, &max, 4, SQLT_INT, &ind, nullptr, nullptr);
    if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
    // A failed bind, define or execute ends here as one logged SE_DB_IO_ERROR. A failed prepare
    // skips this block and its status is returned unchanged.
    if (rc != 0 && rc != DB_ORA_NO_DATA) {
      SES_print_qelerr(db_conn_log(conn), 1,
                       "S_get_cref_id: Error selecting MAX(ID) from ST_COORDINATE_SYSTEMS (%d)\n",
                       sda.ora_status);
      rc = SE_DB_IO_ERROR;
    } else {
      *id = rc == DB_ORA_NO_DATA || ind == -1 ? low : max + 1;
      rc = 0;
    }
  }
  db_sda_free(&sda);
  return rc;
}

int S_insert_cref(DB_ConnectionRecord *conn, int32_t id, const std::u16string &name,
                  const std::u16string &def) {
  const SE_WCHAR *o = db_st_type_owner(conn);
  std::u16string sql = db_wformat(
      "DECLARE cref_r %U.st_cref_util.cref_record_t; BEGIN cref_r.id           := :cref_id; "
      "cref_r.name         := :cref_name; cref_r.organization := :cref_org; cref_r.description  "
      ":= :cref_desc; cref_r.definition   := :cref_def; %U.st_cref_util.insert_cref "
      "(cref_r);:sql_code := %U.st_type_user.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code "
      ":= SQLCODE; :error_string := SQLERRM; END;",
      o, o, o);
  std::u16string org = u"VANU",
                 message =
                     db_wformat("Error executing stored procedure %U.st_cref_util.insert_cref", o);
  // An indicator of -1 makes the description NULL; the one-unit buffer only gives the bind an
  // address to point at.
  OCIInd null_ind = -1;
  SE_WCHAR empty[1] = {0};
  // The count covers the five binds made in the callback. :sql_code and :error_string also stand
  // in the block but are not bound here; the same holds for the other run_block calls.
  return run_block(
      conn, sql, 5,
      [&](DB_SDA_DEF *sda) {
        int rc = S_bind_int(sda, ":cref_id", &id);
        if (rc == 0) rc = S_bind_text(sda, ":cref_name", name);
        if (rc == 0) rc = S_bind_text(sda, ":cref_def", def);
        if (rc == 0) rc = S_bind_text(sda, ":cref_org", org);
        if (rc == 0)
          rc = db_sda_bind_by_name(sda, ":cref_desc", empty, 2, SQLT_STR, &null_ind, nullptr);
        return rc > 0 ? record_failure(sda) : rc;
      },
      false, message);
}

}  // namespace

namespace stgeom {

// The ST_COORDINATE_SYSTEMS id of a name and definition, made when missing.
int get_cref_id(DB_ConnectionRecord *conn, const std::u16string &name, const std::u16string &def,
                int32_t *id, const std::u16string &type) {
  // Looks the system up through the type schema's package first and inserts only when that reports
  // it missing. type plays no part in the lookup; it only selects the id range of a new entry. *id
  // is written on success alone.
  const SE_WCHAR *o = db_st_type_owner(conn);
  std::u16string sql = db_wformat(
      "DECLARE cref_name    %U.st_cref_util.cref_name_t; cref_def     %U.st_cref_util.cref_def_t; "
      "BEGIN cref_name    := :cref_name; cref_def     := :cref_def; %U.st_cref_util.get_cref_id "
      "(cref_name,cref_def,:cref_id); :sql_code := %U.st_type_user.SE_SUCCESS; EXCEPTION WHEN "
      "OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;",
      o, o, o, o);
  int32_t found = 0;
  int rc = run_block(
      conn, sql, 3,
      [&](DB_SDA_DEF *sda) {
        int r = S_bind_int(sda, ":cref_id", &found);
        if (r == 0) r = S_bind_text(sda, ":cref_name", name);
        if (r == 0) r = S_bind_text(sda, ":cref_def", def);
        return r > 0 ? record_failure(sda) : r;
      },
      false, db_wformat("Error executing stored procedure %U.st_cref_util.get_cref_id", o));
  if (rc == 0) {
    *id = found;
    return 0;
  }
  // -20006 + 20000 is -6, the one failure that means "not there yet". Any other status is a real
  // error and goes back to the caller.
  if (rc != kNoCoordSys + 20000) return rc;
  // The failed lookup left its error on the connection. It is expected at this point, so it is
  // cleared; otherwise a successful insert would return 0 with an old error still recorded.
  DB_instance_clear_xerr(conn);
  int32_t fresh = 0;
  if ((rc = S_next_cref_id(conn, type, &fresh)) != 0) return rc;
  if ((rc = S_insert_cref(conn, fresh, name, def)) != 0) return rc;
  *id = fresh;
  return 0;
}

}  // namespace stgeom

namespace {

struct Extent {
  double minx, maxx, miny, maxy, minz, maxz, minm, maxm;
};

// The member order is minimum then maximum for x, y, z and m, and both initialisers rely on it.
// Without a layer all four ranges are the inverted empty pair.
Extent S_extent(const SE_LayerRecord *layer) {
  if (!layer)
    return {kEmptyMin, kEmptyMax, kEmptyMin, kEmptyMax, kEmptyMin, kEmptyMax, kEmptyMin, kEmptyMax};
  return {layer->minx, layer->maxx, layer->miny, layer->maxy,
          layer->minz, layer->maxz, layer->minm, layer->maxm};
}

// The creation block of a spatial reference; the srid it was given.
int S_create_spref(DB_ConnectionRecord *conn, const CrefValues &v, const Extent &e, int32_t cs_id,
                   const std::u16string &cs_name, const std::u16string &cs_type, int32_t *srid) {
  // The new reference gets its srid from the package: :srid is bound as NULL and the assigned
  // number returns in :srid_out. The coordinate system's name also serves as the name of the
  // reference. *srid is left alone when the block fails.
  const SE_WCHAR *o = db_st_type_owner(conn);
  std::u16string sql = db_stgeom_spref_insert_block(conn, true);
  int32_t out = 0, none = 0, no_srid = 0;
  OCIInd null_ind = -1, no_srid_ind = -1;
  SE_WCHAR empty[1] = {0};
  std::u16string description = u"Korvex SpRef";
  // Runs in parallel with names below: entry i is bound to name i, and the loop's 15 must equal
  // the length of both. A value added to one array only would shift every later pair.
  const double *doubles[] = {&v.falsex, &v.falsey, &v.xyunits, &v.falsez, &v.zunits,
                             &v.falsem, &v.munits, &e.minx,    &e.maxx,   &e.miny,
                             &e.maxy,   &e.minz,   &e.maxz,    &e.minm,   &e.maxm};
  const char *names[] = {":falsex", ":falsey", ":xyunits", ":falsez", ":zunits",
                         ":falsem", ":munits", ":min_x",   ":max_x",  ":min_y",
                         ":max_y",  ":min_z",  ":max_z",   ":min_m",  ":max_m"};
  int rc = run_block(
      conn, sql, 25,
      [&](DB_SDA_DEF *sda) {
        int r = S_bind_int(sda, ":srid", &no_srid, &no_srid_ind);
        if (r == 0) r = S_bind_text(sda, ":sr_name", cs_name);
        for (int i = 0; r == 0 && i < 15; i++) r = S_bind_double(sda, names[i], doubles[i]);
        if (r == 0) r = S_bind_int(sda, ":cs_id", &cs_id);
        if (r == 0) r = S_bind_text(sda, ":cs_name", cs_name);
        if (r == 0) r = S_bind_text(sda, ":cs_type", cs_type);
        if (r == 0)
          r = db_sda_bind_by_name(sda, ":organization", empty, 2, SQLT_STR, &null_ind, nullptr);
        if (r == 0) r = S_bind_int(sda, ":org_coordsys_id", &none, &null_ind);
        if (r == 0) r = S_bind_text(sda, ":definition", v.text);
        if (r == 0) r = S_bind_text(sda, ":description", description);
        if (r == 0) r = S_bind_int(sda, ":srid_out", &out);
        return r > 0 ? record_failure(sda) : r;
      },
      false, db_wformat("Error executing stored procedure %U.spref_util.insert_spatial_ref", o));
  if (rc == 0) *srid = out;
  return rc;
}

// Highest srid first: the first in the default range, else the last.
int32_t S_pick(const int32_t *srids, int count) {
  // srids must be in descending order and count at least 1, since the fallback reads srids[count -
  // 1]. From 300500, 2105, 2003 this picks 2105; from 300500, 1200, 4 none is in range and the
  // lowest, 4, is returned.
  for (int i = 0; i < count; i++)
    if (srids[i] >= kDefaultLow && srids[i] <= kDefaultHigh) return srids[i];
  return srids[count - 1];
}

// The candidates of a full match, at most ten, highest srid first.
int S_search(DB_ConnectionRecord *conn, const CrefValues &v, int32_t cs_id, bool ordered,
             int32_t *srids, int *count) {
  // Unlike S_default_srid this always compares z and m, default or not, and accepts any srid.
  // Ordered mode fetches up to ten rows and ignores cs_id; the other mode fetches one row, so
  // srids may then be a single integer.
  std::u16string sql = db_wformat(
      "SELECT srid FROM %U.ST_SPATIAL_REFERENCES WHERE x_offset = :falsex AND y_offset = :falsey "
      "AND xyunits = :xyunits AND z_offset = :falsez AND z_scale = :zunits AND m_offset = "
      ":falsem AND m_scale = :munits AND definition = :srtext ",
      db_st_type_owner(conn));
  if (ordered) sql += u"ORDER BY srid DESC ";
  // The condition goes at the end of the text, which is possible only without the ORDER BY. A
  // cs_id of 0 or less means no restriction, and :csid is bound below under this same test.
  if (!ordered && cs_id > 0) sql = db_wformat("%U AND cs_id = :csid ", sql.c_str());
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 9;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) {
    rc = S_bind_xy(&sda, v);
    if (rc == 0) rc = S_bind_zm(&sda, v, true, true);
    if (rc == 0 && !ordered && cs_id > 0) rc = S_bind_int(&sda, ":csid", &cs_id);
    rc = rc > 0 ? record_failure(&sda) : S_fetch_srids(&sda, srids, ordered ? 10 : 1, count);
  }
  db_sda_free(&sda);
  return rc;
}

}  // namespace

// Only searches and never creates: a status of 0 may come with DB_SRID_NONE, so the caller must
// look at *srid as well.
extern "C" int db_stgeom_get_default_srid_from_coordref(DB_ConnectionRecord *conn,
                                                        const KvrCoordRefRecord *coordref,
                                                        int32_t cs_id, int32_t *srid) try {
  if (!conn || !coordref || !srid) return SE_INVALID_POINTER;
  return S_default_srid(conn, coordref, cs_id, srid);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Tries three ways in turn: a default-range match by the factory code of the definition, a full
// match of all values, and creation of a new reference. The last can change its arguments, because
// an empty description on the layer's reference, or on coordref without one, is replaced by
// "UNKNOWN".
extern "C" int db_stgeom_get_spref(DB_ConnectionRecord *conn, KvrCoordRefRecord *coordref,
                                   int32_t *srid, SE_LayerRecord *layer) try {
  if (!conn || !coordref || !srid) return SE_INVALID_POINTER;
  if (coordref->description && coordref->description[0]) {
    int code = 0;
    if (kro_coordsys cs = kro_coordsys_from_string(coordref->description)) {
      code = kro_factory_code(cs);
      kro_coordsys_del(cs);
    }
    int32_t found = 0;
    // A failure of this lookup is not returned; it counts as no match and the full search below
    // decides. A definition without a positive factory code skips the step altogether.
    if (code > 0 && S_default_srid(conn, coordref, code, &found) == 0 && found > 0) {
      *srid = found;
      return 0;
    }
  }
  CrefValues v = S_values(conn, coordref);
  int32_t srids[10] = {};
  int count = 0;
  int rc = S_search(conn, v, 0, true, srids, &count);
  if (rc != 0) return rc;
  if (count > 0) {
    *srid = S_pick(srids, count);
    return 0;
  }
  // The coordinate system's name, type and text come from the layer's own reference when it has
  // one, while offsets, units and the definition stored with the new reference come from coordref.
  KvrCoordRefRecord *own = layer && layer->coordref ? layer->coordref : coordref;
  std::u16string name, type;
  // S_cs_name_type refuses an empty text but classes "UNKNOWN" as UNSPECIFIED, so an undescribed
  // reference can still be created. The text is allocated with calloc because the record owns it
  // and it is released with free.
  if (!own->description || !own->description[0]) {
    char *text = static_cast<char *>(calloc(1, 1024));
    if (!text) return SE_OUT_OF_MEMORY;
    strcpy(text, "UNKNOWN");
    free(own->description);
    own->description = text;
  }
  if ((rc = S_cs_name_type(own->description, &name, &type)) != 0) return rc;
  int32_t cs_id = 0;
  std::u16string def(TOWSTR(conn, own->description, 2));
  if ((rc = stgeom::get_cref_id(conn, name, def, &cs_id, type)) != 0) return rc;
  return S_create_spref(conn, S_values(conn, coordref), S_extent(layer), cs_id, name, type, srid);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Differs from db_stgeom_get_spref in that the caller names the coordinate system for both
// searches, coordref is not modified, and a reference created here gets the empty extent.
extern "C" int db_stgeom_get_srid_from_coordref(DB_ConnectionRecord *conn,
                                                KvrCoordRefRecord *coordref, int32_t cs_id,
                                                int32_t *srid) try {
  if (!conn || !coordref || !srid) return SE_INVALID_POINTER;
  *srid = 0;
  int32_t found = 0;
  int rc = S_default_srid(conn, coordref, cs_id, &found);
  if (rc == 0 && found > 0) {
    *srid = found;
    return 0;
  }
  CrefValues v = S_values(conn, coordref);
  int count = 0;
  if ((rc = S_search(conn, v, cs_id, false, &found, &count)) != 0) return rc;
  if (count > 0) {
    *srid = found;
    return 0;
  }
  // Checked only after both searches: an undescribed reference may still match a stored "UNKNOWN"
  // definition, but nothing is created for it.
  if (!coordref->description || !coordref->description[0]) return SE_COORDSYS_NOT_DESCRIBED;
  std::u16string name, type;
  if ((rc = S_cs_name_type(coordref->description, &name, &type)) != 0) return rc;
  int32_t id = 0;
  if ((rc = stgeom::get_cref_id(conn, name, v.text, &id, type)) != 0) return rc;
  return S_create_spref(conn, v, S_extent(nullptr), id, name, type, srid);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The cached auth-srid lookup: prepared once per connection.
int S_auth_slot_prepare(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot) {
  if (slot->prepared) {
    slot->hits++;
    return 0;
  }
  // Eight bytes hold two integers: the srid to look up, then the auth srid read back. The buffer
  // belongs to the slot and is kept when the prepare fails, so the next attempt uses it again.
  if (!slot->bind_buffer && !(slot->bind_buffer = calloc(1, 8))) return SE_OUT_OF_MEMORY;
  std::u16string sql = db_wformat(
      "SELECT auth_srid FROM %U.spatial_references WHERE srid = :srid_in", conn->schema_owner);
  db_sda_init(conn, &slot->sda);
  slot->sda.nbind_cols = 1;
  slot->sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&slot->sda, sql.c_str());
  if (rc != 0) return rc;
  // Set only once the prepare has succeeded, so a failed one is tried again on the next call.
  // held_cursors rises at the same moment, once per prepared slot and not per lookup.
  slot->prepared = 1;
  slot->hits = 1;
  conn->held_cursors++;
  return 0;
}

// The linked auth srid of a repository srid; *found false for none.
int S_auth_lookup(DB_ConnectionRecord *conn, int32_t repo_srid, int32_t *auth, bool *found) {
  DB_ConnectionCursor *slot = &conn->st_auth_srid_slot;
  int rc = S_auth_slot_prepare(conn, slot);
  if (rc != 0) return rc;
  if (conn->session_trace && conn->session_trace->level == 2) conn->session_trace->sql_type = 1;
  auto *values = static_cast<int32_t *>(slot->bind_buffer);
  values[0] = repo_srid;
  // Preset to -1, which the test below treats like a NULL: a missing row, a NULL auth_srid and a
  // stored -1 all mean that no link exists.
  values[1] = -1;
  OCIInd ind = 0;
  rc = db_sda_define_by_pos(&slot->sda, 1, &values[1], 4, SQLT_INT, &ind, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(&slot->sda, ":srid_in", &values[0], 4, SQLT_INT, nullptr, nullptr);
  if (rc > 0) return record_failure(&slot->sda);
  // A failed read is a database failure with its Oracle error recorded
  // (the statement layer recorded what it mapped).
  rc = db_sda_execute_and_fetch(&slot->sda, 1);
  if (rc != 0 && rc != DB_ORA_NO_DATA) return rc > 0 ? record_failure(&slot->sda) : SE_DB_IO_ERROR;
  *found = rc == 0 && ind != -1 && values[1] != -1;
  *auth = values[1];
  return 0;
}

// The link is written by the repository's own package into its own
// SPATIAL_REFERENCES (the one the lookup reads); only the success constant
// is the type schema's.
int S_link_auth_srid(DB_ConnectionRecord *conn, int32_t repo_srid, int32_t st_srid) {
  const SE_WCHAR *r = conn->schema_owner, *o = db_st_type_owner(conn);
  std::u16string sql = db_wformat(
      "DECLARE srid_in    %U.layers_util.spref_srid_t; auth_srid_in  "
      "%U.layers_util.spref_srid_t; auth_name_in  %U.layers_util.spref_authname_t; BEGIN srid_in "
      "      := :srid; auth_srid_in  := :auth_srid; auth_name_in  := :auth_name; "
      "%U.layers_util.update_spref_auth_srid (srid_in,auth_srid_in,auth_name_in); :sql_code := "
      "%U.st_type_user.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; "
      ":error_string := SQLERRM; END;",
      r, r, r, r, o);
  std::u16string name = u"ST_GEOMETRY";
  return run_block(
      conn, sql, 3,
      [&](DB_SDA_DEF *sda) {
        int r = S_bind_int(sda, ":srid", &repo_srid);
        if (r == 0) r = S_bind_int(sda, ":auth_srid", &st_srid);
        if (r == 0) r = S_bind_text(sda, ":auth_name", name);
        return r > 0 ? record_failure(sda) : r;
      },
      false,
      db_wformat("Error executing stored procedure %U.spref_util.update_spref_auth_srid", r));
}

}  // namespace

extern "C" int db_stgeom_get_auth_srid(DB_ConnectionRecord *conn, SE_LayerRecord *layer,
                                       int32_t *srid) try {
  if (!conn || !layer || !layer->coordref || !srid) return SE_INVALID_POINTER;
  int32_t repo = layer->coordref->srid;
  // A repository srid of 0 means the layer record does not carry it, so it is taken from the layer
  // information found by the stored names. If that has no reference either, the lookup goes on
  // with 0.
  if (repo == 0) {
    SE_LayerRecord *cached = nullptr;
    int rc = db_layer_get_info_by_stored_name(conn, nullptr, layer->owner, layer->table_name,
                                              layer->spatial_column, &cached);
    if (rc != 0) return rc;
    if (cached && cached->coordref) repo = cached->coordref->srid;
  }
  int32_t auth = -1;
  bool found = false;
  int rc = S_auth_lookup(conn, repo, &auth, &found);
  if (rc != 0) return rc;
  // The first call for an unlinked srid finds or creates the reference and then writes the link,
  // so later calls are answered by the lookup alone. If linking fails, its status is returned and
  // *srid is not set.
  if (!found) {
    if ((rc = db_stgeom_get_spref(conn, layer->coordref, &auth, layer)) != 0) return rc;
    if ((rc = S_link_auth_srid(conn, repo, auth)) != 0) return rc;
  }
  *srid = auth;
  DB_ConnectionCursor *slot = &conn->st_auth_srid_slot;
  // Comes last because the lookup is finished with the cursor by now: auth is a local copy, so the
  // answer does not depend on what happens to the slot.
  db_cache_check_max_cursors(conn, &slot);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// One row of a read by ST srid into the defines `define`; 0, DB_ORA_NO_DATA or a
// recorded failure.
template <class Defines>
int S_read_by_srid(DB_ConnectionRecord *conn, const char *fmt, int32_t srid, int ndefs,
                   Defines define) {
  // fmt must hold a single %U for the type owner and one placeholder, :id or :srid. define runs
  // between prepare and execute, and the variables it registers belong to the caller and are
  // filled by the fetch.
  std::u16string sql = db_wformat(fmt, db_st_type_owner(conn));
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = ndefs;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) {
    // The bind name is chosen by searching the text for ":id", so a query that uses :srid must not
    // contain those characters anywhere.
    rc = S_bind_int(&sda, strstr(fmt, ":id") ? ":id" : ":srid", &srid);
    if (rc == 0) rc = define(&sda);
    if (rc > 0) rc = record_failure(&sda);
    if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  }
  db_sda_free(&sda);
  return rc;
}

}  // namespace

extern "C" int db_stgeom_get_csid_by_geom_srid(DB_ConnectionRecord *conn, int32_t srid,
                                               int32_t *cs_id) try {
  if (!conn || !cs_id) return SE_INVALID_POINTER;
  int32_t v = 0;
  OCIInd ind = 0;
  int rc =
      S_read_by_srid(conn, "SELECT cs_id FROM %U.ST_SPATIAL_REFERENCES WHERE srid = :srid", srid, 1,
                     [&](DB_SDA_DEF *sda) {
                       return db_sda_define_by_pos(sda, 1, &v, 4, SQLT_INT, &ind, nullptr, nullptr);
                     });
  *cs_id = rc == 0 && ind != -1 ? v : 0;
  // An unknown srid is no error here: it gives status 0 and a *cs_id of 0, the same answer as a
  // row whose cs_id is NULL.
  return rc == DB_ORA_NO_DATA ? 0 : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stgeom_get_srtext_by_geom_srid(DB_ConnectionRecord *conn, int32_t srid,
                                                 char *definition) try {
  if (!conn || !definition) return SE_INVALID_POINTER;
  SE_WCHAR text[1024] = {};
  int rc = S_read_by_srid(conn, "SELECT definition from %U.ST_SPATIAL_REFERENCES WHERE srid = :id",
                          srid, 1, [&](DB_SDA_DEF *sda) {
                            return db_sda_define_by_pos(sda, 1, text, sizeof text, SQLT_STR,
                                                        nullptr, nullptr, nullptr);
                          });
  if (rc == DB_ORA_NO_DATA) return SE_SPATIALREF_NOEXIST;
  if (rc != 0) return rc;
  // definition must have room for 1024 bytes; longer converted text is cut there and still
  // terminated. It is written only when a row was read.
  snprintf(definition, 1024, "%s", TOASTR(conn, text, 1));
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stgeom_get_cref_properties_by_srid(DB_ConnectionRecord *conn, int32_t srid,
                                                     int32_t *cs_id, double *values,
                                                     char *definition) try {
  // values must have room for 7 doubles, in the order of the select list from x_offset to m_scale,
  // and definition for 2048 bytes.
  if (!conn || !cs_id || !values || !definition) return SE_INVALID_POINTER;
  SE_WCHAR text[2048] = {};
  int32_t id = 0;
  double v[7] = {};
  // A reference may leave its coordinate system, its z and m parts or its
  // definition NULL: each reads as 0 (an empty definition).
  sb2 null_col[9] = {};
  int rc = S_read_by_srid(
      conn,
      "SELECT cs_id,x_offset,y_offset,xyunits,z_offset,z_scale,m_offset,m_scale,definition FROM "
      "%U.st_spatial_references WHERE srid = :srid",
      srid, 9, [&](DB_SDA_DEF *sda) {
        int r = db_sda_define_by_pos(sda, 1, &id, 4, SQLT_INT, &null_col[0], nullptr, nullptr);
        // Columns are numbered from 1 and cs_id is the first, so value i is column 2 + i: x_offset
        // is column 2 and m_scale column 8. Its indicator is null_col[1 + i], which leaves index 8
        // for the definition.
        for (ub4 i = 0; r == 0 && i < 7; i++)
          r = db_sda_define_by_pos(sda, 2 + i, &v[i], 8, SQLT_FLT, &null_col[1 + i], nullptr,
                                   nullptr);
        if (r == 0)
          r = db_sda_define_by_pos(sda, 9, text, sizeof text, SQLT_STR, &null_col[8], nullptr,
                                   nullptr);
        return r;
      });
  // From here the outputs are written even when the read failed: without a row they become 0,
  // seven zeros and an empty text, so a caller never sees old contents.
  bool row = rc == 0;
  *cs_id = row && null_col[0] != -1 ? id : 0;
  for (int i = 0; i < 7; i++) values[i] = row && null_col[1 + i] != -1 ? v[i] : 0.0;
  if (null_col[8] == -1) text[0] = 0;
  snprintf(definition, 2048, "%s", row ? TOASTR(conn, text, 1) : "");
  return rc == DB_ORA_NO_DATA ? SE_SPATIALREF_NOEXIST : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
