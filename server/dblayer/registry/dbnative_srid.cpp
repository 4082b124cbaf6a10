// The srid a native spatial column of kind 3 (ST_GEOMETRY) or 4
// (SDO_GEOMETRY) uses for a host coordinate reference: the reference's
// coordinate system is identified by its well-known code, tried under each
// catalogue authority in turn, and that code is turned into an ST srid (the
// ST catalogue finds or makes one) or verified as an Oracle coordinate
// system; a system without a code is looked up by its text.
//
// Invariants:
//   1. *srid is -999 unless a srid was found.
//   2. Every coordinate-system handle made here is released on every path.
#include <cstring>
#include <vector>

#include "db_geometry.h"
#include "db_guard.h"
#include "db_registry.h"
#include "kro.h"
#include "kvr_coordref.h"
#include "qel_status.h"

namespace {

constexpr int32_t kST = 3;
constexpr int32_t kSDO = 4;
constexpr size_t kTextBytes = 4096;

const char *const kAuthorities[] = {"oracle",    "epsg",     "postgis",
                                    "sqlserver", "teradata", "spatialite"};

// A coordinate-system handle released when it goes out of scope.
struct Handle {
  kro_coordsys cs = nullptr;
  explicit Handle(kro_coordsys c) : cs(c) {}
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() { kro_coordsys_del(cs); }
};

// The system written as an authority's text and parsed back with it.
kro_coordsys S_round_trip(kro_coordsys cs, const char *authority) {
  std::vector<char> text(kTextBytes, 0);
  if (kro_coordsys_to_string_auth(cs, authority, text.data(), text.size()) != KRO_OK || !text[0])
    return nullptr;
  return kro_coordsys_from_string_auth(text.data(), authority);
}

// The system's code, else the first code above 0 found through the
// authorities' texts; the last code obtained otherwise.
int S_code(kro_coordsys cs) {
  int code = kro_factory_code(cs);
  for (const char *authority : kAuthorities) {
    if (code > 0) break;
    Handle back(S_round_trip(cs, authority));
    if (back.cs) code = kro_factory_code(back.cs);
  }
  return code;
}

// An ST srid for the reference and code (0 or less: by the reference's
// values alone); 0 or -142.
int S_st_srid(DB_ConnectionRecord *conn, const KvrCoordRefRecord *cref, int code, int32_t *srid) {
  int32_t found = 0;
  int rc = db_stgeom_get_srid_from_coordref(conn, const_cast<KvrCoordRefRecord *>(cref),
                                            code > 0 ? code : 0, &found);
  if (rc != SE_SUCCESS) return SE_NO_AUTHORITY_SRID;
  *srid = found;
  return SE_SUCCESS;
}

// The Oracle srid of the text itself; 0 whatever it finds.
int S_sdo_by_text(DB_ConnectionRecord *conn, const char *text, int32_t *srid) {
  if (db_sdo_select_cs_srid_by_srtext(conn, text, srid) != SE_SUCCESS) *srid = DB_SRID_NONE;
  return SE_SUCCESS;
}

// Kind 4 with a code above 0: the code itself when Oracle knows it, else
// the code of the system written and read back as Oracle text.
int S_sdo_by_code(DB_ConnectionRecord *conn, kro_coordsys cs, int code, int32_t *srid) {
  int verified = db_sdo_coordef_sys_verify_srid(conn, code);
  if (verified == SE_SUCCESS) {
    *srid = code;
    return SE_SUCCESS;
  }
  Handle oracle(S_round_trip(cs, "oracle"));
  if (!oracle.cs) return SE_SUCCESS;
  int oracle_code = kro_factory_code(oracle.cs);
  if (oracle_code <= 0) return verified;
  if (db_sdo_coordef_sys_verify_srid(conn, oracle_code) == SE_SUCCESS) *srid = oracle_code;
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DB_connection_get_valid_srid(DB_ConnectionRecord *conn, int32_t kind,
                                            const KvrCoordRefRecord *cref, int32_t *srid) try {
  if (!conn || !cref || !srid) return SE_INVALID_POINTER;
  *srid = DB_SRID_NONE;
  if (!KvrsCoordRefIsActive(const_cast<KvrCoordRefRecord *>(cref))) return SE_COORDREF_INACTIVE;
  const char *text = cref->description;
  if (!text || !*text) return SE_NO_AUTHORITY_SRID;
  Handle cs(kro_coordsys_from_string(text));
  if (!cs.cs) {
    if (kind == kST) return S_st_srid(conn, cref, 0, srid);
    if (kind == kSDO) return S_sdo_by_text(conn, text, srid);
    return SE_INVALID_LAYER_STORAGE;
  }
  int code = S_code(cs.cs);
  if (kind == kST) return S_st_srid(conn, cref, code, srid);
  if (kind != kSDO) return SE_INVALID_LAYER_STORAGE;
  if (code > 0) return S_sdo_by_code(conn, cs.cs, code, srid);
  return S_sdo_by_text(conn, text, srid);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
