// The ST_Raster installer: the types st_pixeldata and st_raster (with the
// types st_raster uses) and the package st_raster_util in the repository
// schema, from the script files of QELHOME/lib, the library LIBST_RASTER,
// the grants to everybody, the versions each unit answers, the upgrade of
// outdated units and the removal. The schema installation drives it
// (setup/st_setup.cpp, setup/packages.cpp); the storage that uses the types
// is raster_storage.cpp.
//
// Invariants:
//   1. A script file holds statements separated by a line holding only
//      "/"; its last byte (the newline that ends the file) is not text.
//   2. The current versions and the failure text are process state, kept
//      from one run to the next (one installing connection at a time).
//   3. Statements already run stay when a later one fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db_guard.h"
#include "qel_env.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "raster_internal.h"

// One unit of the family: its name, whether it is a type, the version
// this library expects and the one it answers (0 until read).
struct ST_RasterUnit {
  char name[32];
  bool is_type;
  int expected;
  int current;
};

namespace {

ST_RasterUnit PackageList[] = {
    {"st_pixeldata", true, 1000, 0},
    {"st_raster", true, 1100, 0},
    {"st_raster_util", false, 1100, 0},
};

struct ObjectEntry {
  char name[44];
  bool grant_option;
};

const ObjectEntry ObjectList[] = {
    {"st_raster_util", false}, {"st_pixeldata", false},       {"st_raster", true},
    {"st_rasterband", false},  {"st_rasterband_list", false}, {"se_coord", false},
    {"se_extent", false},      {"se_rasterproperty", false},  {"se_rasterproperty_list", false},
};

// Removed before an installation, dependants first.
const char *const kRemovedTypes[] = {"st_raster",         "st_rasterband_list",
                                     "st_rasterband",     "st_rasterblock",
                                     "st_rasteraux",      "se_rasterproperty_list",
                                     "se_rasterproperty", "st_pixeldata",
                                     "se_extent",         "se_coord"};

char m_error[1024];

// The release the family's units first answered: a unit answering one
// below it, or above the one it ships, is of a release it does not know.
constexpr int kFirstRelease = 1000;

}  // namespace

// ---- the class ------------------------------------------------------------------

ST_RasterSetup::~ST_RasterSetup() = default;

bool ST_RasterSetup::enabled() { return SES_getenv("INSTALL_ST_RASTER") != nullptr; }

void ST_RasterSetup::dos2unix(char *text) {
  char *out = text;
  for (char *in = text; *in; in++)
    if (*in != '\r') *out++ = *in;
  *out = 0;
}

int ST_RasterSetup::fileOpen(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  return fd < 1 ? 0 : fd;
}

void ST_RasterSetup::fileClose(int fd) { close(fd); }

int ST_RasterSetup::fileSize(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_size < (1 << 30) ? int(st.st_size) : 0;
}

int ST_RasterSetup::fileRead(int fd, char *buffer, int size) {
  int done = 0;
  while (done < size) {
    ssize_t n = read(fd, buffer + done, size_t(size - done));
    if (n <= 0) break;
    done += int(n);
  }
  return done;
}

void ST_RasterSetup::printError(const char *message) {
  SES_print_qelerr(db_conn_log(m_conn), 0, "%s\n", message);
}

// A path of QELHOME/lib; -1 (the text thrown) without QELHOME.
std::string ST_RasterSetup::libPath(const char *name) {
  const char *home = SES_getenv("QELHOME");
  char folder[4096], full[4096];
  if (!home || !*home || SES_pathcat(folder, sizeof folder, home, "lib") != 0 ||
      SES_pathcat(full, sizeof full, folder, name) != 0) {
    snprintf(m_error, sizeof m_error, "QELHOME is not set: no path for %s!", name);
    throw static_cast<const char *>(m_error);
  }
  return full;
}

void ST_RasterSetup::executeSQLFile(const char *path, QelCursor &cursor) {
  int fd = fileOpen(path);
  if (fd < 1) {
    snprintf(m_error, sizeof m_error, "File %s not found!", path);
    throw static_cast<const char *>(m_error);
  }
  int size = fileSize(fd);
  std::vector<char> buffer(size_t(size) + 2, 0);
  int got = fileRead(fd, buffer.data(), size);
  fileClose(fd);
  if (got < size) {
    snprintf(m_error, sizeof m_error, "Failed to read file %s!", path);
    throw static_cast<const char *>(m_error);
  }
  if (size > 0) buffer[size_t(size - 1)] = 0;
  dos2unix(buffer.data());
  char *text = buffer.data();
  while (*text) {
    char *separator = strstr(text, "\n/\n");
    char *next = nullptr;
    if (separator) {
      separator[1] = 0;  // the statement keeps its newline
      next = separator + 3;
    }
    cursor.reset();
    cursor.prepare(QelString(text));
    cursor.execute(1, DB_EXEC_NROWS);
    if (!next) break;
    text = next;
  }
}

int ST_RasterSetup::getPackageVersion(const char *name, QelCursor &cursor) {
  try {
    cursor.reset();
    std::u16string sql =
        db_wformat("select %U.%s.getVersion() from dual", m_conn->schema_owner, name);
    cursor.prepare(reinterpret_cast<const SE_WCHAR *>(sql.c_str()), 1, 0);
    int32_t version = 0;
    sb2 ind = 0;
    cursor.define(1, &version, &ind);
    cursor.execute(1, DB_EXEC_NROWS);
    return ind || db_sda_get_rpc(cursor.sda) < 1 ? 0 : version;
  } catch (const QelOCIError &) {
    return 0;
  }
}

bool ST_RasterSetup::packagesExist() {
  QelCursor cursor(m_conn);
  for (ST_RasterUnit &p : PackageList) {
    p.current = getPackageVersion(p.name, cursor);
    if (p.current == 0) return false;
  }
  return true;
}

bool ST_RasterSetup::verifyPackages(bool quiet) {
  for (const ST_RasterUnit &p : PackageList) {
    if (p.current == p.expected) continue;
    if (quiet) return false;
    snprintf(m_error, sizeof m_error,
             "Current version of type/package %s is %d, version %d expected.", p.name, p.current,
             p.expected);
    throw static_cast<const char *>(m_error);
  }
  return true;
}

bool ST_RasterSetup::libraryExists() {
  QelCursor cursor(m_conn, 1, 0);
  cursor.prepare("select count(*) from user_libraries where library_name = 'LIBST_RASTER'");
  int32_t count = 0;
  cursor.define(1, &count, nullptr);
  cursor.execute(1, DB_EXEC_NROWS);
  return count == 1;
}

void ST_RasterSetup::createLibrary() {
  if (libraryExists()) return;
  std::string path = libPath("libst_raster_ora");
  QelCursor cursor(m_conn);
  cursor.prepare(QelString(("create library LIBST_RASTER as '" + path + ".so'").c_str()));
  cursor.execute(1, DB_EXEC_NROWS);
}

bool ST_RasterSetup::verifyLibrary() {
  QelCursor cursor(m_conn, 1, 0);
  cursor.prepare("select qel.st_raster_util.checkLibraryVersion() from dual");
  SE_WCHAR answer[257] = {0};
  sb2 ind = 0;
  cursor.define(1, answer, 256, &ind);
  cursor.execute(1, DB_EXEC_NROWS);
  if (ind || SES_wstrncmp(answer, u"Compatible", 10) != 0) throw int(SE_RASTER_LIB_MISMATCH);
  return true;
}

void ST_RasterSetup::runScripts(const ST_RasterUnit &p, bool declaration, QelCursor &cursor) {
  std::string base = libPath(p.name);
  if (declaration) executeSQLFile((base + (p.is_type ? ".wts" : ".wps")).c_str(), cursor);
  executeSQLFile((base + (p.is_type ? ".wtb" : ".wpb")).c_str(), cursor);
}

void ST_RasterSetup::createPackages() {
  QelCursor cursor(m_conn);
  for (const ST_RasterUnit &p : PackageList) runScripts(p, true, cursor);
}

void ST_RasterSetup::grantPermissions() {
  QelCursor cursor(m_conn);
  for (const ObjectEntry &o : ObjectList) {
    std::string sql = std::string("grant execute on ") + o.name + " to public";
    if (o.grant_option) sql += " with grant option";
    cursor.reset();
    cursor.prepare(QelString(sql.c_str()));
    cursor.execute(1, DB_EXEC_NROWS);
  }
}

void ST_RasterSetup::removeAll() {
  for (const char *name : kRemovedTypes) {
    try {
      QelCursor cursor(m_conn);
      cursor.prepare(QelString((std::string("drop type ") + name).c_str()));
      cursor.execute(1, DB_EXEC_NROWS);
    } catch (const QelOCIError &) {
      // a type not there, or still in use: the next one
    }
  }
}

// Runs step; a thrown text, an Oracle failure or a thrown status ends it
// with its status (-1, -51, the status), logged.
template <class Step>
int ST_RasterSetup::guarded(const char *where, Step &&step) {
  try {
    step();
    return 0;
  } catch (const char *message) {
    printError(message);
    return -1;
  } catch (const QelOCIError &e) {
    dberr(m_conn, e.error);
    e.printError(where);
    return e.code;
  } catch (int status) {
    return status;
  }
}

int ST_RasterSetup::install() {
  return guarded("ST_RasterSetup::install()", [&] {
    removeAll();
    createLibrary();
    createPackages();
    grantPermissions();
    packagesExist();
    verifyPackages(false);
    verifyLibrary();
  });
}

// Each unit that answers an older version than expected gets its scripts
// again: a package both, a type its body (a type with columns or other
// types over it cannot be made again, and its body carries its version);
// then the library is made when missing and the versions are checked.
int ST_RasterSetup::upgrade() {
  return guarded("ST_RasterSetup::upgrade()", [&] {
    QelCursor cursor(m_conn);
    for (ST_RasterUnit &p : PackageList) {
      p.current = getPackageVersion(p.name, cursor);
      if (p.current < p.expected) runScripts(p, !p.is_type || p.current == 0, cursor);
    }
    createLibrary();
    grantPermissions();
    packagesExist();
    verifyPackages(false);
    verifyLibrary();
  });
}

bool ST_RasterSetup::isUpToDate() {
  try {
    return packagesExist() && verifyPackages(true) && libraryExists();
  } catch (const QelOCIError &) {
    return false;
  }
}

// A schema without any unit gets the whole family; one with some gets the
// missing and outdated units (the types a column still uses cannot be made
// again, so they are not removed first).
int ST_RasterSetup::run() {
  bool any = false;
  int rc = guarded("ST_RasterSetup::run()", [&] {
    packagesExist();
    QelCursor cursor(m_conn);
    for (ST_RasterUnit &p : PackageList) any = any || getPackageVersion(p.name, cursor) != 0;
  });
  if (rc != 0) return rc;
  if (!any) return install();
  return isUpToDate() ? 0 : upgrade();
}

// No ST_RASTER type, or one whose release lies between the family's first
// and the one it ships (its body can be made again over its columns).
bool ST_RasterSetup::typeReleaseKnown() {
  QelCursor count(m_conn, 1, 0);
  count.prepare("select count(*) from user_types where type_name = 'ST_RASTER'");
  int32_t types = 0;
  count.define(1, &types, nullptr);
  count.execute(1, DB_EXEC_NROWS);
  if (types == 0) return true;
  QelCursor cursor(m_conn);
  const ST_RasterUnit &type = PackageList[1];
  int release = getPackageVersion(type.name, cursor);
  return release >= kFirstRelease && release <= type.expected;
}

// The type dropped with all that is of it (FORCE: the columns of the type
// go too), then the family installed.
int ST_RasterSetup::reinstall() {
  int rc = guarded("ST_RasterSetup::reinstall()", [&] {
    QelCursor cursor(m_conn);
    cursor.prepare("drop type st_raster force");
    cursor.execute(1, DB_EXEC_NROWS);
  });
  return rc == 0 ? install() : rc;
}

// The package, the types and the library; each missing one is passed over.
int ST_RasterSetup::remove() {
  return guarded("ST_RasterSetup::remove()", [&] {
    const char *const drops[] = {"drop package st_raster_util", "drop library LIBST_RASTER"};
    for (const char *sql : drops) {
      try {
        QelCursor cursor(m_conn);
        cursor.prepare(sql);
        cursor.execute(1, DB_EXEC_NROWS);
      } catch (const QelOCIError &) {
      }
    }
    removeAll();
    for (ST_RasterUnit &p : PackageList) p.current = 0;
  });
}

extern "C" {

int DB_st_raster_setup_run(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  return ST_RasterSetup(conn).run();
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_st_raster_setup_remove(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  return ST_RasterSetup(conn).remove();
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_st_raster_is_up_to_date(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  return ST_RasterSetup(conn).isUpToDate() ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_st_raster_release_known(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  try {
    return ST_RasterSetup(conn).typeReleaseKnown() ? 1 : 0;
  } catch (const QelOCIError &e) {
    dberr(conn, e.error);
    return e.code;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_st_raster_setup_reinstall(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  return ST_RasterSetup(conn).reinstall();
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_st_raster_setup_enabled(void) try { return ST_RasterSetup::enabled() ? 1 : 0; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
