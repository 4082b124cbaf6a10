// What a table's native spatial column holds, asked before the table is
// registered, indexed or described: its kind (3 ST_GEOMETRY of QEL, 4
// SDO_GEOMETRY of MDSYS), the shape type, dimensions and srid of its first
// shape (else of the type's own metadata: ST_GEOMETRY_COLUMNS or
// USER_SDO_GEOM_METADATA), the layer eflags they stand for, the coordinate
// reference of its srid, the extent of an SDO column and how many rows hold
// a shape. The public table operations built on these are
// native_shape_type.cpp's; the spatial indexes native_index.cpp's.
//
// Invariants:
//   1. Owner, table and column reach SQL through db_quote_identifier only.
//   2. Catalogue failures are recorded (dberr) and give -37 for ORA-942,
//      -51 otherwise.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "kro.h"
#include "kvr_coordref.h"
#include "qel_coordref.h"
#include "qel_status.h"
#include "registry_internal.h"
#include "ses_shape_error_map.h"

namespace {
constexpr int32_t kST = 3, kSDO = 4;
// Bits of the layer eflags: ORed together they make the constants used further down, for example
// kNil | kZ | kM = 0x1 | 0x10000 | 0x80000 = 0x90001.
constexpr int32_t kZ = 0x10000, kM = 0x80000, kNil = 0x1;
constexpr int32_t kDefaultOptions = 0x90080;
constexpr size_t kName = DB_QUALIFIED_NAME_UNITS;
// Both the size S_text_buffer allocates and the limit given to whoever writes into the
// description, so the two must change together.
constexpr size_t kTextBytes = 1024;

// Owner, table and column in their spliceable forms.
struct Names {
  // Not initialised: the buffers may be read only after set() has returned SE_SUCCESS. A failure
  // part way leaves the later ones unfilled, which is why callers return at once.
  SE_WCHAR owner[kName], table[kName], column[kName];
  int set(const SE_WCHAR *o, const SE_WCHAR *t, const SE_WCHAR *c) {
    if (!o || !t || !c || db_quote_identifier(o, owner, kName) != SE_SUCCESS ||
        db_quote_identifier(t, table, kName) != SE_SUCCESS ||
        db_quote_identifier(c, column, kName) != SE_SUCCESS)
      return SE_INVALID_PARAM_VALUE;
    return SE_SUCCESS;
  }
};

// Compares without regard to ASCII case by raising only `a`, so `b` must be written in upper case:
// "sdo_geometry" matches u"SDO_GEOMETRY", but a lower-case `b` would match nothing. A null `a`
// equals nothing.
bool S_equal(const SE_WCHAR *a, const char16_t *b) {
  if (!a) return false;
  for (; *a && *b; a++, b++) {
    char16_t x = *a >= u'a' && *a <= u'z' ? char16_t(*a - 32) : *a;
    if (x != *b) return false;
  }
  // Both texts must end together; a mere prefix such as ST_GEOM against ST_GEOMETRY leaves `b`
  // unfinished and is unequal.
  return *a == 0 && *b == 0;
}

// Records a failed catalogue read; -37 for ORA-942, else -51.
int S_read_failed(DB_SDA_DEF *sda) {
  // The error is read out of the descriptor, so this has to run before db_sda_free.
  ErrorVector e = db_sda_oci_error(sda);
  dberr(sda->connection, e);
  return e.code == DB_ORA_NO_TABLE ? SE_TABLE_NOEXIST : SE_DB_IO_ERROR;
}

// Runs a one-row query with integer defines (NULL reads as `null_value`):
// 0, DB_ORA_NO_DATA, a prepare's status or a recorded failure.
int S_one_row(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t *values, int count,
              int32_t null_value) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = count;
  // One indicator for each column, which limits `count` to 4; the callers here ask for 1 or 2.
  OCIInd ind[4] = {};
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  for (int i = 0; rc == 0 && i < count; i++)
    rc = db_sda_define_by_pos(&sda, ub4(i + 1), &values[i], 4, SQLT_INT, &ind[i], nullptr, nullptr);
  // Positive codes are Oracle errors and are recorded and mapped here; a negative code is already
  // a status of this layer and passes through unchanged.
  if (rc > 0) rc = S_read_failed(&sda);
  if (rc == 0) {
    rc = db_sda_execute_and_fetch(&sda, 1);
    // No data is passed on unrecorded, because callers take it as a column without shapes and turn
    // to the type's metadata or a default.
    if (rc != 0 && rc != DB_ORA_NO_DATA) rc = S_read_failed(&sda);
  }
  db_sda_free(&sda);
  // NULLs are replaced only after a successful fetch. With no data or a failure no replacement is
  // made, so callers give `values` sensible contents beforehand.
  for (int i = 0; rc == 0 && i < count; i++)
    if (ind[i] == -1) values[i] = null_value;
  return rc;
}

// The first SDO value's gtype and srid: 0 with them, DB_ORA_NO_DATA for none.
int S_sdo_first(DB_ConnectionRecord *conn, const Names &n, int32_t *gtype, int32_t *srid) {
  int32_t v[2] = {};
  // ROWNUM = 1 without an ordering takes whichever shape the server reaches first, so in a column
  // of mixed shapes the answer speaks for that one only. A NULL srid comes back as 0, which the
  // callers read as none.
  int rc = S_one_row(conn,
                     db_wformat("select x.%U.SDO_GTYPE, x.%U.SDO_SRID from %U.%U x where "
                                "x.%U.SDO_GTYPE is not null and ROWNUM = 1",
                                n.column, n.column, n.owner, n.table, n.column),
                     v, 2, 0);
  *gtype = v[0];
  *srid = v[1];
  return rc;
}

// The type digit of a stored gtype, 0..9; a negative gtype, which no
// shape has, gives 0 (the digit no shape kind has).
int32_t S_type_digit(int32_t gtype) { return gtype < 0 ? 0 : gtype % 10; }

// Dimension bits of a full gtype.
int32_t S_gtype_bits(DB_ConnectionRecord *conn, const SE_WCHAR *o, const SE_WCHAR *t,
                     const SE_WCHAR *c, int32_t gtype) {
  // The third dimension of a 3xxx gtype may be Z or a measure and the number alone does not settle
  // it here, so the layer is asked; any answer but 1 counts as Z. Thus 2003 gives no bits, 3003
  // gives kZ or kM, and 4003 gives both.
  if (gtype >= 3000 && gtype <= 3999)
    return db_is_sdo_measured_layer(conn, o, t, c, gtype) == 1 ? kM : kZ;
  return gtype > 4000 ? kZ | kM : 0;
}

// Dimension bits of a metadata row.
int32_t S_metadata_bits(const DB_SdoGeomMetadataRecord &md) {
  // With four or more dimensions their names are not consulted. With exactly three, the last one
  // is a measure only if it is named M, in either case.
  if (md.dim_count >= 4) return kZ | kM;
  if (md.dim_count == 3) return S_equal(md.dims[2].name, u"M") ? kM : kZ;
  return 0;
}

// Gives the reference its own text buffer of 1024 bytes when it has none.
int S_text_buffer(KvrCoordRefRecord *cref) {
  // A buffer that is already there is kept and not measured, so it must hold kTextBytes: the
  // writers below use that limit for it too. A new one belongs to the reference and is not freed
  // here.
  if (cref->description) return SE_SUCCESS;
  cref->description = static_cast<char *>(calloc(1, kTextBytes));
  return cref->description ? SE_SUCCESS : SE_OUT_OF_MEMORY;
}

// The reference of a well-known code: the host's defaults for it and the
// system's text. 0 or a failure.
int S_from_code(KvrCoordRefRecord *cref, int32_t code, kro_coordsys cs) {
  // `cs` is only read here; the caller that obtained it deletes it, whether or not this succeeds.
  int rc = SES_coordref_get_default_offsets_units(code, kDefaultOptions, cref);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = S_text_buffer(cref)) != SE_SUCCESS) return rc;
  kro_coordsys_to_string(cs, cref->description, kTextBytes);
  return SE_SUCCESS;
}

// Marks the reference unknown but keeps the srid it was asked for. The srid is stored last, so it
// stands whatever the call before it put there.
int S_unknown(KvrCoordRefRecord *cref, int32_t srid) {
  int rc = db_set_unknown_coordref(cref);
  cref->srid = srid;
  return rc;
}

}  // namespace

extern "C" {

// Finds the kind by describing a prepared select of the column; no row is fetched, so the answer
// does not depend on the table holding any. `*kind` is 0 on each failure past the pointer check.
int db_table_get_native_spatial_data_type(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                          const SE_WCHAR *table, const SE_WCHAR *column,
                                          int32_t *kind) try {
  if (!conn || !kind) return SE_INVALID_POINTER;
  *kind = 0;
  Names n;
  int rc = n.set(owner, table, column);
  if (rc != SE_SUCCESS) return rc;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  rc = db_sda_prepare_stmt(&sda,
                           db_wformat("SELECT %U FROM %U.%U", n.column, n.owner, n.table).c_str());
  DB_COLUMN_PARAMS p{};
  if (rc == SE_SUCCESS) {
    // The column's type, type name and schema come from the statement's description, which has to
    // be read before the descriptor is freed.
    rc = db_sda_describe_params(&sda, &p, 1);
    if (rc > 0) rc = S_read_failed(&sda);
  }
  db_sda_free(&sda);
  if (rc != SE_SUCCESS) return rc;
  // A column of another data type is refused by status alone, with nothing recorded; only a wrong
  // type name or schema, below, leaves an error in the connection.
  if (p.data_type != 108) return SE_INVALID_STORAGE_TYPE;
  // Type name and schema must both match, so a type called ST_GEOMETRY in some other schema is not
  // taken for QEL's.
  if (S_equal(p.type_name, u"ST_GEOMETRY") && S_equal(p.schema_name, u"QEL")) {
    *kind = kST;
  } else if (S_equal(p.type_name, u"SDO_GEOMETRY") && S_equal(p.schema_name, u"MDSYS")) {
    *kind = kSDO;
  } else {
    ErrorVector e{};
    e.code = SE_INVALID_STORAGE_TYPE;
    db_wcopy(e.message, sizeof e.message / sizeof(SE_WCHAR), u"Invalid Geometry Storage type");
    dberr(conn, e);
    // Set after dberr, so that this status is the one that stays in the extended error.
    conn->xerr.status = SE_INVALID_STORAGE_TYPE;
    return SE_INVALID_STORAGE_TYPE;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Asks the first shape, then the metadata. Only the first shape gives a shape type: when the
// column has none, `*shape_type` keeps the caller's value, and without metadata `*flags` does too,
// so callers initialise both.
int db_table_get_sdo_gtype_and_srid(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                    const SE_WCHAR *table, const SE_WCHAR *column,
                                    int32_t *shape_type, int32_t *srid, int32_t *flags) try {
  if (!conn || !shape_type || !srid || !flags) return SE_INVALID_POINTER;
  *srid = DB_SRID_NONE;
  Names n;
  int rc = n.set(owner, table, column);
  if (rc != SE_SUCCESS) return rc;
  int32_t gtype = 0, sdo_srid = 0;
  rc = S_sdo_first(conn, n, &gtype, &sdo_srid);
  if (rc == SE_SUCCESS) {
    // Indexed by the gtype's last digit; digits 5 to 7 give the same shape types as 1 to 3. For
    // example 2003 and 2007 both give 8, and 2005 gives 1 as 2001 does.
    static const int32_t kShape[10] = {0, 1, 2, 8, 0, 1, 2, 8, 0, 0};
    *shape_type = kShape[S_type_digit(gtype)];
    // 0 stands for a NULL srid, in which case DB_SRID_NONE from the start remains.
    if (sdo_srid != 0) *srid = sdo_srid;
    *flags = S_gtype_bits(conn, owner, table, column, gtype);
    return SE_SUCCESS;
  }
  if (rc != DB_ORA_NO_DATA) return rc;
  DB_SdoGeomMetadataRecord md{};
  // Any failure to read the metadata ends as success with DB_SRID_NO_METADATA, so callers must
  // test for that marker before using the srid as a number.
  if (db_sqltype_select_sdo_geom_metadata(conn, owner, table, column, conn->dbms_release, &md) !=
      SE_SUCCESS) {
    *srid = DB_SRID_NO_METADATA;
    return SE_SUCCESS;
  }
  if (md.srid != 0) *srid = md.srid;
  *flags = S_metadata_bits(md);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_get_sdo_eflags(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                            const SE_WCHAR *column, int32_t *eflags) try {
  if (!conn || !eflags) return SE_INVALID_POINTER;
  Names n;
  int rc = n.set(owner, table, column);
  if (rc != SE_SUCCESS) return rc;
  int32_t gtype = 0, srid = 0;
  rc = S_sdo_first(conn, n, &gtype, &srid);
  if (rc == SE_SUCCESS) {
    // Indexed by the gtype's last digit, like the table above; 0x40000 is present for each digit
    // but 1. A gtype of 2007 gives 0x1 | 0x40010 = 0x40011, and 3007 with a Z dimension gives
    // 0x50011.
    static const int32_t kShape[10] = {0x40000, 0x2,     0x40004, 0x40010, 0x40000,
                                       0x40002, 0x40004, 0x40010, 0x40000, 0x40000};
    *eflags = kNil | S_gtype_bits(conn, owner, table, column, gtype) | kShape[S_type_digit(gtype)];
    return SE_SUCCESS;
  }
  if (rc != DB_ORA_NO_DATA) return rc;
  DB_SdoGeomMetadataRecord md{};
  // With neither a shape nor metadata the result is still success and `*eflags` is left alone, so
  // callers set it first, as db_sdo_get_spatial_extent does.
  if (db_sqltype_select_sdo_geom_metadata(conn, owner, table, column, conn->dbms_release, &md) ==
      SE_SUCCESS)
    *eflags = kNil | S_metadata_bits(md);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_get_st_entity_and_srid(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                    const SE_WCHAR *table, const SE_WCHAR *column, int32_t *entity,
                                    int32_t *srid, int32_t *properties) try {
  if (!conn || !entity || !srid || !properties) return SE_INVALID_POINTER;
  *entity = *srid = *properties = 0;
  int rc = db_stgeom_get_shape_properties(conn, owner, table, column, entity, srid, properties);
  // Success and real failures both return here; only a column without shapes goes on to the
  // geometry columns metadata.
  if (rc != DB_ORA_NO_DATA) return rc;
  db_stgeom_get_srid_from_geom_cols(conn, owner, table, column, srid, properties);
  *entity = 0;
  // The same marker as db_table_get_sdo_gtype_and_srid uses, so callers can treat both kinds of
  // column alike.
  if (*srid == DB_SRID_NONE) *srid = DB_SRID_NO_METADATA;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_get_st_geometry_srid(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, const SE_WCHAR *column,
                                  int32_t *srid) try {
  if (!conn || !srid) return SE_INVALID_POINTER;
  *srid = DB_SRID_NONE;
  Names n;
  SE_WCHAR st[kName];
  int rc = n.set(owner, table, column);
  // The type owner is spliced into the statement as well, so it needs the same quoting as the
  // three names.
  if (rc == SE_SUCCESS && db_quote_identifier(db_st_type_owner(conn), st, kName) != SE_SUCCESS)
    rc = SE_INVALID_PARAM_VALUE;
  if (rc != SE_SUCCESS) return rc;
  int32_t v = DB_SRID_NONE;
  // Rows whose shape has no points are skipped, so the srid comes from a shape with content. A
  // NULL result reads as DB_SRID_NONE.
  rc = S_one_row(
      conn,
      db_wformat(
          "SELECT %U.st_geometry_operators.st_srid_f(x.%U) FROM %U.%U x where x.%U is not null and "
          "x.%U.points is not null and ROWNUM = 1",
          st, n.column, n.owner, n.table, n.column, n.column),
      &v, 1, DB_SRID_NONE);
  // A column without such a shape is no failure: the srid stays DB_SRID_NONE.
  if (rc == DB_ORA_NO_DATA) return SE_SUCCESS;
  if (rc == SE_SUCCESS) *srid = v;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_get_st_geom_eflags(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                const SE_WCHAR *table, const SE_WCHAR *column,
                                int32_t *eflags) try {
  if (!conn || !eflags) return SE_INVALID_POINTER;
  int32_t entity = 0, srid = 0, props = 0;
  int rc = db_stgeom_get_shape_properties(conn, owner, table, column, &entity, &srid, &props);
  if (rc == DB_ORA_NO_DATA) {
    db_stgeom_get_srid_from_geom_cols(conn, owner, table, column, &srid, &props);
    // From the metadata `props` is a small code, possibly raised by 1000, and not the bit mask a
    // shape gives: 1004 becomes 4 and yields 0x90001, 1003 yields 0x10001, and 1005 yields
    // 0x80001. Other codes give kNil alone.
    if (props > 1000) props -= 1000;
    *eflags = props == 4 ? 0x90001 : props == 3 ? 0x10001 : props == 5 ? 0x80001 : kNil;
    return SE_SUCCESS;
  }
  if (rc != SE_SUCCESS) return rc;
  // Each entity is accepted with and without 256 added, so 8 and 264 give the same flags. The
  // dimension bits are added after the switch: 264 with kZ in `props` ends as 0x40011 | 0x10000 =
  // 0x50011.
  switch (entity) {
    case 0:
      *eflags = kNil;
      break;
    case 1:
    case 257:
      *eflags = 0x40003;
      break;
    case 2:
    case 258:
      *eflags = 0x40005;
      break;
    case 4:
    case 260:
      *eflags = 0x40009;
      break;
    case 8:
    case 264:
      *eflags = 0x40011;
      break;
    default:
      *eflags = kNil;
      // The caller gets kNil along with the error, without dimension bits.
      return SE_SHAPE_FLAGS_CONFLICT;
  }
  *eflags |= props & (kZ | kM);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Tries three sources in turn: the srid itself as a well-known code, the database's text for it,
// and db_lookup_srid when that text does not parse. Each coordinate system obtained on the way is
// deleted in its own branch.
int db_get_coordref_from_sdo_srid(DB_ConnectionRecord *conn, int32_t srid,
                                  KvrCoordRefRecord *cref) try {
  if (!conn || !cref) return SE_INVALID_POINTER;
  if (srid == DB_SRID_NONE) return S_unknown(cref, DB_SRID_NONE);
  int rc = SE_SUCCESS;
  if (kro_coordsys cs = kro_factory_coordsys(srid)) {
    rc = S_from_code(cref, srid, cs);
    kro_coordsys_del(cs);
  } else {
    char text[4096] = {};
    if (db_sqltype_select_cs_srs_text(conn, srid, text, sizeof text) != SE_SUCCESS)
      return SE_NO_AUTHORITY_SRID;
    if (kro_coordsys parsed = kro_coordsys_from_string_auth(text, "Oracle")) {
      int code = kro_factory_code(parsed);
      // A text that parses but matches no well-known code, reported as 0, still succeeds, as an
      // unknown reference.
      rc = code == 0 ? S_unknown(cref, srid) : S_from_code(cref, code, parsed);
      kro_coordsys_del(parsed);
    } else {
      rc = db_lookup_srid(conn, srid, cref);
      // An srid the lookup does not know becomes an unknown reference; its other failures are
      // returned.
      if (rc == SE_NO_AUTHORITY_SRID) rc = db_set_unknown_coordref(cref);
    }
  }
  // Stored last, because the branches may have filled the reference from a different code: if the
  // text of srid 8307 parses to code 4326, the reference must still say 8307.
  cref->srid = srid;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_get_coordref_from_st_srid(DB_ConnectionRecord *conn, int32_t srid,
                                 KvrCoordRefRecord *cref) try {
  if (!conn || !cref) return SE_INVALID_POINTER;
  int32_t cs_id = 0;
  double v[7] = {};
  std::string definition(2048, '\0');
  // The call fills the string's own storage, so size() stays 2048 whatever was written; the text
  // is read through c_str(), up to its first zero.
  int rc = db_stgeom_get_cref_properties_by_srid(conn, srid, &cs_id, v, definition.data());
  if (rc != SE_SUCCESS) return rc;
  if (kro_coordsys cs = kro_factory_coordsys(cs_id)) {
    rc = S_from_code(cref, cs_id, cs);
    kro_coordsys_del(cs);
    if (rc != SE_SUCCESS) return rc;
    // Must follow S_from_code, which loads the defaults of the code: the offsets and units stored
    // with the srid replace them. The order of `v` is x, y, xy units, z, z units, m, m units.
    cref->falsex = v[0], cref->falsey = v[1], cref->xyunits = v[2];
    cref->falsez = v[3], cref->zunits = v[4], cref->falsem = v[5], cref->munits = v[6];
  } else {
    if (kro_coordsys parsed = kro_coordsys_from_string(definition.c_str())) {
      rc = S_text_buffer(cref);
      if (rc == SE_SUCCESS) {
        // Keeps the definition as stored, cut to 1023 characters and a terminator if it is longer.
        snprintf(cref->description, kTextBytes, "%s", definition.c_str());
        int k = KvrCoordRefSetCoordSys(cref, parsed);
        if (k != 0) rc = SES_map_shape_error_to_qel(k);
      }
      kro_coordsys_del(parsed);
    } else {
      rc = db_set_unknown_coordref(cref);
    }
    if (rc != SE_SUCCESS) return rc;
    cref->falsex = v[0], cref->falsey = v[1], cref->xyunits = v[2];
    cref->falsez = v[3], cref->zunits = v[4], cref->falsem = v[5], cref->munits = v[6];
    // Both are derived values: the rounding comes from xyunits and the half unit from the
    // rounding, so they are computed after the stored units are in place and in this order.
    cref->xyround = KvrsCalcCRound(cref->xyunits);
    cref->xyhalfsu = KvrsCalcHalfSU(cref->xyround);
  }
  cref->srid = srid;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_get_coordref_from_sdo_srid(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                        const SE_WCHAR *table, const SE_WCHAR *column,
                                        KvrCoordRefRecord *cref) try {
  if (!conn || !cref) return SE_INVALID_POINTER;
  DB_SdoGeomMetadataRecord md{};
  int32_t srid = DB_SRID_NONE;
  int rc = db_sqltype_select_sdo_geom_metadata(conn, owner, table, column, conn->dbms_release, &md);
  if (rc == SE_SUCCESS) {
    // A metadata row without a positive srid settles the matter; the shapes are not asked.
    if (md.srid <= 0) return S_unknown(cref, DB_SRID_NONE);
    srid = md.srid;
  } else if (rc == SE_NO_SDO_METADATA) {
    int32_t shape = 0, flags = 0;
    if (db_table_get_sdo_gtype_and_srid(conn, owner, table, column, &shape, &srid, &flags) !=
        SE_SUCCESS)
      return SE_NO_AUTHORITY_SRID;
    // The marker is no srid and would be looked up as one; as DB_SRID_NONE it leads to an unknown
    // reference in the call below.
    if (srid == DB_SRID_NO_METADATA) srid = DB_SRID_NONE;
  } else {
    return rc;
  }
  return db_get_coordref_from_sdo_srid(conn, srid, cref);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_get_coordref_from_st_srid(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                       const SE_WCHAR *table, const SE_WCHAR *column,
                                       KvrCoordRefRecord *cref) try {
  if (!conn || !cref) return SE_INVALID_POINTER;
  int32_t srid = DB_SRID_NONE, props = 0;
  int rc = db_stgeom_get_srid_from_geom_cols(conn, owner, table, column, &srid, &props);
  // The metadata is asked first here, and a shape is read only when the metadata holds no srid.
  if (rc == SE_SUCCESS && srid == DB_SRID_NONE)
    rc = db_table_get_st_geometry_srid(conn, owner, table, column, &srid);
  if (rc != SE_SUCCESS) return rc;
  return db_get_coordref_from_st_srid(conn, srid, cref);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sdo_get_spatial_extent(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                              const SE_WCHAR *table, const SE_WCHAR *column, double *extent,
                              double *zm) try {
  if (!conn || !owner || !table || !column || !extent || !zm) return SE_INVALID_POINTER;
  SE_LayerRecord layer{};
  // The record is made up only to carry names and flags to the extent query; -1 takes the place of
  // a layer id.
  layer.layer_id = -1;
  int32_t eflags = 0;
  int rc = db_table_get_sdo_eflags(conn, owner, table, column, &eflags);
  if (rc != SE_SUCCESS) return rc;
  layer.eflags = eflags | DB_STORAGE_SDO_GEOMETRY;
  db_wcopy(layer.owner, DB_OWNER_NAME_UNITS, owner);
  db_wcopy(layer.table_name, DB_TABLE_NAME_UNITS, table);
  db_wcopy(layer.spatial_column, DB_COLUMN_NAME_UNITS, column);
  KvrShapeEnvelope env{1.0, 1.0, 0.0, 0.0};  // empty until the column's values give it
  double range[4] = {0.0, 0.0, 0.0, 0.0};    // minz, minm, maxz, maxm
  rc = db_sqltype_get_extent_zm(conn, &layer, nullptr, &env, range);
  if (rc != SE_SUCCESS) return rc;
  // The starting envelope has minx 1.0 above maxx 0.0, so this still holds when no value changed
  // it. `extent` and `zm` then keep the caller's contents although the result is success.
  if (env.minx > env.maxx) return SE_SUCCESS; /* no value: nothing found */
  extent[0] = env.minx, extent[1] = env.miny, extent[2] = env.maxx, extent[3] = env.maxy;
  // `zm` has the order of `range`, and only the layer's own dimensions are written: a layer with Z
  // but no M sets zm[0] and zm[2] and leaves zm[1] and zm[3] as they were.
  if (eflags & kZ) zm[0] = range[0], zm[2] = range[2];
  if (eflags & kM) zm[1] = range[1], zm[3] = range[3];
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_table_get_rcount_for_gcolumn(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                    const SE_WCHAR *column, int32_t kind, int32_t *count) try {
  if (!conn || !table || !column || !count) return SE_INVALID_POINTER;
  if (kind != kST && kind != kSDO) return SE_INVALID_STORAGE_TYPE;
  SE_WCHAR c[kName];
  // The table arrives as one name, possibly qualified, and is spliced as given once db_is_sql_name
  // accepts it; the column is quoted.
  if (!db_is_sql_name(table, db_wlen(table), 2) ||
      db_quote_identifier(column, c, kName) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  std::u16string sql = db_wformat("select count(*) from %U x where ", table);
  // A NULL column drops out under either condition, since comparing its NULL attributes is never
  // true. For kind 3, shapes with entity 0 or no points are left out too.
  sql += kind == kSDO ? db_wformat("x.%U.SDO_GTYPE is not null", c)
                      : db_wformat("x.%U.entity != 0 and x.%U.numpts != 0", c, c);
  int32_t n = 0;
  int rc = S_one_row(conn, sql, &n, 1, 0);
  // On a failure the caller's count is left as it was.
  if (rc == SE_SUCCESS || rc == DB_ORA_NO_DATA) *count = n;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
