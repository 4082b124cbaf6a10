// The type-declaration checks of an ST_Geometry schema being upgraded:
// st_geometry, the domain index type st_domain_methods and the statistics
// type st_domain_stats are brought forward in place with ALTER TYPE ...
// ADD / DROP (CASCADE, so that dependent tables follow), since a type that
// tables use cannot be replaced. Each check is one of the upgrade check
// family (st_upgrade_checks.cpp); three run their statements unprobed.
// The statement texts are kept word for word: the type texts the probes
// search hold them as written.
#include <strings.h>

#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_setup.h"
#include "setup_internal.h"

namespace setup {
namespace {

// The probe looks only for odciindextruncate on st_domain_methods, yet the list also adds
// st_length to st_geometry and reworks odcistatsdelete on st_domain_stats. That one method
// therefore stands for the whole group: a statement appended here would not reach a schema that
// already has it. The odcistatsdelete pairs are dropped before the new forms are added because
// ALTER TYPE cannot change a method's parameter list in place; the new forms take a rawstats
// output. The probe spells its names in capitals because the Oracle dictionary stores unquoted
// identifiers that way.
const UpgradeCheck kDomainStats1 = {
    "SELECT 1 FROM user_type_methods WHERE type_name = 'ST_DOMAIN_METHODS' AND method_name = "
    "'ODCIINDEXTRUNCATE'",
    Repair::kWhenAbsent,
    {"ALTER TYPE st_domain_methods ADD static function odciindextruncate (ia "
     "sys.odciindexinfo,env sys.odcienv) Return number cascade",
     "ALTER TYPE %U.st_geometry ADD member function st_length return number cascade",
     "ALTER TYPE st_domain_stats drop static function odcistatsdelete (col sys.odcicolinfo,env "
     "sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_stats drop static function odcistatsdelete (ia sys.odciindexinfo,env "
     "sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_stats add static function odcistatsdelete (col sys.odcicolinfo,ia "
     "sys.odciindexinfo, rawstats Out raw,env sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_stats add static function odcistatsdelete (ia "
     "sys.odciindexinfo,rawstats Out raw,env sys.odcienv) return number cascade"}};

// The number the probe is held against is the finished count of odcistatsselectivity overloads,
// not what this list alone produces. The list adds two, one plain and one with matrix, and
// kBufferIntersects later adds the one with distance: 0 + 2 + 1 = 3. Anyone adding or removing an
// overload of that method has to change the repair condition too. Order matters inside the list:
// st_funcs_array must exist before the st_funcs column of that type, and the view is made again
// only after the columns it selects have been added to the table.
const UpgradeCheck kDomainStats2 = {
    "SELECT count(*) FROM user_type_methods WHERE type_name = 'ST_DOMAIN_STATS' AND method_name = "
    "'ODCISTATSSELECTIVITY'",
    Repair::kUnlessThree,
    {"CREATE TYPE st_funcs_array IS VARRAY(100) OF VARCHAR2(64)",
     "grant all on st_funcs_array to public",
     "ALTER TABLE %U.st_geometry_index ADD index_name NVARCHAR2(30) DEFAULT NULL",
     "ALTER TABLE %U.st_geometry_index ADD uniqueness VARCHAR2(9) DEFAULT NULL",
     "ALTER TABLE %U.st_geometry_index ADD distinct_keys NUMBER DEFAULT NULL",
     "ALTER TABLE %U.st_geometry_index ADD blevel NUMBER DEFAULT NULL",
     "ALTER TABLE %U.st_geometry_index ADD leaf_blocks NUMBER DEFAULT NULL",
     "ALTER TABLE %U.st_geometry_index ADD clustering_factor NUMBER DEFAULT NULL",
     "ALTER TABLE %U.st_geometry_index ADD density NUMBER DEFAULT NULL",
     "ALTER TABLE %U.st_geometry_index ADD num_rows NUMBER DEFAULT NULL",
     "ALTER TABLE %U.st_geometry_index ADD num_nulls NUMBER DEFAULT NULL",
     "ALTER TABLE %U.st_geometry_index ADD sample_size NUMBER DEFAULT NULL",
     "ALTER TABLE %U.st_geometry_index ADD last_analyzed DATE DEFAULT NULL",
     "ALTER TABLE %U.st_geometry_index ADD user_stats VARCHAR2(3) DEFAULT NULL",
     "ALTER TABLE %U.st_geometry_index ADD st_funcs st_funcs_array DEFAULT NULL",
     "ALTER TABLE %U.st_geometry_index ADD CONSTRAINT st_geom_idx_uk2 UNIQUE "
     "(owner,table_name,column_name)",
     "DROP VIEW USER_ST_GEOM_INDEX_V",
     "CREATE VIEW USER_ST_GEOM_INDEX_V AS SELECT "
     "S.table_name,S.column_name,S.grid,S.srid,S.commit_int,S.version,S.status,S.index_name,"
     "S.uniqueness,S.distinct_keys,S.blevel,S.leaf_blocks,S.clustering_factor,S.density,"
     "S.num_rows,S.num_nulls,S.sample_size,S.last_analyzed,S.user_stats,S.st_funcs FROM "
     "ST_GEOMETRY_INDEX S WHERE S.OWNER IN (SELECT USER FROM DUAL)",
     "ALTER TYPE st_domain_stats drop static function odcistatsdelete (col "
     "sys.odcicolinfo,rawstats Out raw,env sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_stats add static function odcistatsdelete (col sys.odcicolinfo,ia "
     "sys.odciindexinfo,rawstats Out raw,env sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_stats add static function odcistatsselectivity (pred "
     "sys.odcipredinfo,sel OUT NUMBER,args sys.odciargdesclist,strt NUMBER,stop NUMBER,object1 "
     "%U.st_geometry,object2 %U.st_geometry,env sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_stats add static function odcistatsselectivity (pred "
     "sys.odcipredinfo,sel OUT NUMBER,args sys.odciargdesclist,strt NUMBER,stop NUMBER,object1 "
     "%U.st_geometry,object2 %U.st_geometry,matrix VARCHAR2,env sys.odcienv) return number "
     "cascade",
     "ALTER TYPE st_domain_stats add static function odcistatsindexcost (ia "
     "sys.odciindexinfo,sel NUMBER,cost OUT sys.odcicost,qi sys.odciqueryinfo,pred "
     "sys.odcipredinfo,args sys.odciargdesclist,strt NUMBER,stop NUMBER,object %U.st_geometry,env "
     "sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_stats add static function odcistatsindexcost (ia "
     "sys.odciindexinfo,sel NUMBER,cost OUT sys.odcicost,qi sys.odciqueryinfo,pred "
     "sys.odcipredinfo,args sys.odciargdesclist,strt NUMBER,stop NUMBER,object "
     "%U.st_geometry,matrix VARCHAR2,env sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_stats add static function odcistatsfunctioncost (func "
     "sys.odcifuncinfo,cost OUT sys.odcicost,args sys.odciargdesclist,object1 "
     "%U.st_geometry,object2 %U.st_geometry,env sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_stats add static function odcistatsfunctioncost (func "
     "sys.odcifuncinfo,cost OUT sys.odcicost,args sys.odciargdesclist,object1 "
     "%U.st_geometry,object2 %U.st_geometry,matrix VARCHAR2,env sys.odcienv) return number "
     "cascade",
     "ALTER TYPE st_domain_methods add attribute cur_own varchar2(30) NULL",
     "ALTER TYPE st_domain_methods add attribute cur_tab varchar2(30) NULL",
     "ALTER TYPE st_domain_methods add attribute cur_col varchar2(30) NULL",
     "ALTER TYPE st_domain_methods add attribute cur_geom %U.st_geometry NULL",
     "ALTER TYPE st_domain_methods add attribute cur_op varchar2(30) NULL",
     "ALTER TYPE st_domain_methods add attribute cur_mat varchar2(9) NULL",
     "ALTER TYPE st_domain_methods drop static function odciindexstart (sctx IN OUT "
     "st_domain_methods,ia sys.odciindexinfo,op sys.odcipredinfo,qi sys.odciqueryinfo,strt "
     "number,stop number,srch_shape %U.st_geometry,env sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_methods drop static function odciindexstart (sctx IN OUT "
     "st_domain_methods,ia sys.odciindexinfo,op sys.odcipredinfo,qi sys.odciqueryinfo,strt "
     "number,stop number,srch_shape st_geometry,env sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_methods add static function odciindexstart (sctx IN OUT "
     "st_domain_methods,ia sys.odciindexinfo,op sys.odcipredinfo,qi sys.odciqueryinfo,strt "
     "number,stop number,srch_shape %U.st_geometry,env sys.odcienv) return number",
     "ALTER TYPE st_domain_methods add static function odciindexstart (sctx IN OUT "
     "st_domain_methods,ia sys.odciindexinfo,op sys.odcipredinfo,qi sys.odciqueryinfo,strt "
     "number,stop number,srch_shape %U.st_geometry,matrix varchar2,env sys.odcienv) return "
     "number"}};

// The geometry and scan-context types in these signatures are replaced by schema-qualified ones,
// so the names no longer depend on the schema in which they are resolved. All six old forms go
// first, three of odciindexstart and one each of insert, delete and update, and then the same six
// come back. LIKE is case-sensitive and the probe wants no space before the parenthesis and a bare
// st_domain_methods. The forms added here have a space and a qualified name, so their own text
// cannot match it. Tidying the spacing or case of either side would upset that.
const UpgradeCheck kDomainMethodsQualify = {
    "select count(*) from user_type_versions where type_name = 'ST_DOMAIN_METHODS' and text like "
    "'%sstatic Function odciindexstart(sctx IN Out st_domain_methods%s'",
    Repair::kWhenAboveZero,
    {"ALTER TYPE st_domain_methods drop static Function odciindexstart (sctx IN Out "
     "st_domain_methods,ia          sys.odciindexinfo,op          sys.odcipredinfo,qi          "
     "sys.odciqueryinfo,strt        number,stop        number,minx        number,miny        "
     "number,maxx        number,maxy        number,env         sys.odcienv)return number cascade",
     "ALTER TYPE st_domain_methods drop static Function odciindexstart (sctx IN Out "
     "st_domain_methods,ia          sys.odciindexinfo,op          sys.odcipredinfo,qi          "
     "sys.odciqueryinfo,strt        number,stop        number,srch_shape  %U.st_geometry,env sys. "
     "   odcienv)return number cascade",
     "ALTER TYPE st_domain_methods drop static Function odciindexstart (sctx IN Out "
     "st_domain_methods,ia          sys.odciindexinfo,op          sys.odcipredinfo,qi          "
     "sys.odciqueryinfo,strt        number,stop        number,srch_shape %U.st_geometry,matrix   "
     "   varchar2,env         sys.odcienv)return number cascade",
     "ALTER TYPE st_domain_methods drop static Function odciindexinsert (ia      "
     "sys.odciindexinfo,rid     varchar2,newval  st_geometry,env sys.odcienv)return number "
     "cascade",
     "ALTER TYPE st_domain_methods drop static Function odciindexdelete (ia      "
     "sys.odciindexinfo,rid     varchar2,oldval  st_geometry,env     sys.odcienv)return number "
     "cascade",
     "ALTER TYPE st_domain_methods drop static Function odciindexupdate(ia      "
     "sys.odciindexinfo,rid     varchar2,oldval  st_geometry,newval  st_geometry,env     "
     "sys.odcienv)return number cascade",
     "ALTER TYPE st_domain_methods add static Function odciindexstart (sctx IN Out "
     "qel.st_domain_methods,ia          sys.odciindexinfo,op          sys.odcipredinfo,qi        "
     "  sys.odciqueryinfo,strt        number,stop        number,minx        number,miny        "
     "number,maxx        number,maxy        number,env         sys.odcienv)return number cascade",
     "ALTER TYPE st_domain_methods add static Function odciindexstart (sctx IN Out "
     "qel.st_domain_methods,ia          sys.odciindexinfo,op          sys.odcipredinfo,qi        "
     "  sys.odciqueryinfo,strt        number,stop        number,srch_shape  %U.st_geometry,env "
     "sys.    odcienv)return number cascade",
     "ALTER TYPE st_domain_methods add static Function odciindexstart (sctx IN Out "
     "qel.st_domain_methods,ia          sys.odciindexinfo,op          sys.odcipredinfo,qi        "
     "  sys.odciqueryinfo,strt        number,stop        number,srch_shape %U.st_geometry,matrix "
     "     varchar2,env         sys.odcienv)return number cascade",
     "ALTER TYPE st_domain_methods add static Function odciindexinsert (ia      "
     "sys.odciindexinfo,rid     varchar2,newval  %U.st_geometry,env sys.odcienv)return number "
     "cascade",
     "ALTER TYPE st_domain_methods add static Function odciindexdelete (ia      "
     "sys.odciindexinfo,rid     varchar2,oldval  %U.st_geometry,env     sys.odcienv)return number "
     "cascade",
     "ALTER TYPE st_domain_methods add static Function odciindexupdate(ia      "
     "sys.odciindexinfo,rid     varchar2,oldval  %U.st_geometry,newval  %U.st_geometry,env     "
     "sys.odcienv)return number cascade"}};

// The orderby form is one more overload of odciindexstart, so looking for the method name could
// not tell whether it is there. The probe searches the stored type text for the parameter name
// instead. The added statement has orderby in the same lower case as the pattern, which the
// case-sensitive LIKE needs in order to find it on the next run.
const UpgradeCheck kDomainMethods = {
    "select 1 from user_type_versions where type_name = 'ST_DOMAIN_METHODS' and text like "
    "'%sorderby%s'",
    Repair::kWhenAbsent,
    {"ALTER TYPE st_domain_methods add static function odciindexstart (sctx IN OUT "
     "%U.st_domain_methods,ia sys.odciindexinfo,op sys.odcipredinfo,qi sys.odciqueryinfo,strt "
     "number,stop number,minx number,miny number,maxx number,maxy number,orderby varchar2,env "
     "sys.odcienv) return number "}};

// Five is the size of the complete odciindexstart set: the bounding-box, srch_shape and matrix
// forms from kDomainMethodsQualify, the orderby form from kDomainMethods and the distance form
// from kBufferIntersects. A sixth means that superseded forms are still declared beside the
// current ones. For example, five current forms plus the two with an unqualified scan context
// count as 7, and the two drops bring that back to 5. A new overload of the method raises the
// complete count, so the limit has to rise with it.
const UpgradeCheck kDomainMethods2 = {
    "select count(*) from user_type_methods where type_name = 'ST_DOMAIN_METHODS' and "
    "method_name = 'ODCIINDEXSTART' ",
    Repair::kWhenAboveFive,
    {"ALTER TYPE st_domain_methods drop static function odciindexstart (sctx IN OUT "
     "st_domain_methods,ia sys.odciindexinfo,op sys.odcipredinfo,qi sys.odciqueryinfo,strt "
     "number,stop number,srch_shape %U.st_geometry,env sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_methods drop static function odciindexstart (sctx IN OUT "
     "st_domain_methods,ia sys.odciindexinfo,op sys.odcipredinfo,qi sys.odciqueryinfo,strt "
     "number,stop number,srch_shape %U.st_geometry,matrix varchar2,env sys.odcienv) return "
     "number cascade"}};

// This brings in the operators that take a distance. The index and optimizer interfaces receive an
// operator's extra arguments as ordinary parameters between the fixed ones and env, so a new
// argument needs its own overload of the scan start and of the selectivity, index cost and
// function cost functions. The cur_dist attribute is both part of the change and the sign that it
// was made. Its probe names no type, so an attribute called CUR_DIST on another type of the
// connected user would count as well.
const UpgradeCheck kBufferIntersects = {
    "select 1 from user_type_attrs where attr_name = 'CUR_DIST'",
    Repair::kWhenAbsent,
    {"ALTER TYPE st_domain_methods add attribute cur_dist number NULL",
     "ALTER TYPE st_domain_methods add static function odciindexstart (sctx IN OUT "
     "QEL.st_domain_methods,ia sys.odciindexinfo,op sys.odcipredinfo,qi sys.odciqueryinfo,strt "
     "number,stop number,srch_shape QEL.st_geometry,distance number,env sys.odcienv) return "
     "number cascade",
     "ALTER TYPE st_domain_stats add static function odcistatsselectivity (pred     "
     "sys.odcipredinfo,sel      Out number,args     sys.odciargdesclist,strt     number,stop     "
     "number,object1  QEL.st_geometry,object2  QEL.st_geometry,distance number,env      "
     "sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_stats add static function odcistatsindexcost (ia      "
     "sys.odciindexinfo,sel     number,cost    Out sys.odcicost,qi      sys.odciqueryinfo,pred    "
     "sys.odcipredinfo,args    sys.odciargdesclist,strt    number,stop    number,object  "
     "QEL.st_geometry,distance number,env     sys.odcienv) return number cascade",
     "ALTER TYPE st_domain_stats add static function odcistatsfunctioncost (func     "
     "sys.odcifuncinfo,cost     Out sys.odcicost,args     sys.odciargdesclist,object1  "
     "QEL.st_geometry,object2  QEL.st_geometry,distance number,env      sys.odcienv) return "
     "number cascade"}};

// Unprobed: the parametric-shape constructors with an integer srid, the
// point constructor and the map function.
const char *const kConstructors[] = {
    "ALTER TYPE %U.st_geometry drop constructor function st_geometry (center_x number,center_y "
    "number,center_z number,center_m number,semiMajorAxis number,semiMinorAxis number,angle    "
    "number,numpts   number,srid     number)Return self AS result deterministic cascade ",
    "ALTER TYPE %U.st_geometry drop constructor function st_geometry (center_x number,center_y "
    "number,center_z number,center_m number,radius   number,numpts   number,srid     "
    "number)Return self AS result deterministic cascade ",
    "ALTER TYPE %U.st_geometry drop constructor function st_geometry (center_x number,center_y "
    "number,center_z number,center_m number,startAngle number,endAngle number,outerRadius "
    "number,innerRadius number,numpts   number,srid     number)Return self AS result "
    "deterministic cascade ",
    "ALTER TYPE %U.st_geometry add constructor function st_geometry (center_x number,center_y "
    "number,center_z number,center_m number,semiMajorAxis number,semiMinorAxis number,angle    "
    "number,numpts   number,srid     integer)Return self AS result deterministic cascade ",
    "ALTER TYPE %U.st_geometry add constructor function st_geometry (center_x number,center_y "
    "number,center_z number,center_m number,radius   number,numpts   number,srid     "
    "integer)Return self AS result deterministic cascade ",
    "ALTER TYPE %U.st_geometry add constructor function st_geometry (center_x number,center_y "
    "number,center_z number,center_m number,startAngle number,endAngle number,outerRadius "
    "number,innerRadius number,numpts   number,srid     integer)Return self AS result "
    "deterministic cascade ",
    ("alter type %U.st_geometry add constructor  function st_geometry (x     number,y     number,z "
     "    number,m     number,srid  integer) Return self AS result deterministic cascade "),
    "alter type %U.st_geometry add map member Function st_map Return varchar2 cascade ",
    "grant execute on st_map to public"};

// The event triggers the partition-index repair dropped, made again in
// their current form (which also keeps ST_PARTITION_INDEX); without them
// a dropped, altered or renamed table would leave its catalogue rows.
int S_partition_event_triggers(DB_ConnectionRecord *conn) {
  // The result is handed back unchanged, so the check that holds this function as its last step
  // gets the status of the trigger creation itself.
  return db_stgeom_create_event_triggers(conn, 1);
}

// The order follows the dependencies. The foreign key of st_geometry_index rests on the primary
// key of st_geometry_columns, so it is dropped first and put back last, and ST_PARTITION_INDEX is
// created only once the key it references exists again. Its unique constraint allows one row for
// each partition of a column. The status check compares in upper case, so 'enabled' passes, and a
// null status passes too, as an SQL check rejects only a false result. The triggers dropped at the
// top are made again by the function named at the end.
const UpgradeCheck kPartitionIndex = {
    "select 1 from all_objects where object_name = 'ST_PARTITION_INDEX' and owner = 'QEL'",
    Repair::kWhenAbsent,
    {"DROP TRIGGER db_ev_drop_st_metadata", "DROP TRIGGER db_ev_alter_st_metadata",
     "DROP TRIGGER db_ev_rename_st_metadata",
     "ALTER TABLE st_geometry_index DROP CONSTRAINT st_geom_idx_fk1",
     "ALTER TABLE st_geometry_columns DROP CONSTRAINT geom_cols_pk",
     "ALTER TABLE st_geometry_columns ADD CONSTRAINT geom_cols_pk PRIMARY KEY "
     "(owner,table_name,column_name) USING INDEX",
     "ALTER TABLE st_geometry_index ADD CONSTRAINT st_geom_idx_fk1 FOREIGN KEY "
     "(owner,table_name,column_name) REFERENCES ST_GEOMETRY_COLUMNS "
     "(owner,table_name,column_name) ON DELETE CASCADE",
     "CREATE TABLE ST_PARTITION_INDEX (owner           NVARCHAR2(32) DEFAULT USER,table_name      "
     "NVARCHAR2(32),column_name     NVARCHAR2(32),geom_id         INTEGER,partition_name  "
     "NVARCHAR2(32),grid            SP_GRID_INFO,version         INTEGER DEFAULT 101,status      "
     "    NVARCHAR2(10) DEFAULT 'ENABLED',uniqueness      VARCHAR2(9) DEFAULT NULL,distinct_keys "
     "  NUMBER DEFAULT NULL,blevel          NUMBER DEFAULT NULL,leaf_blocks     NUMBER DEFAULT "
     "NULL,clustering_factor NUMBER DEFAULT NULL,density         NUMBER DEFAULT NULL,num_rows    "
     "    NUMBER DEFAULT NULL,num_nulls       NUMBER DEFAULT NULL,sample_size     NUMBER DEFAULT "
     "NULL,last_analyzed   DATE DEFAULT NULL,user_stats      VARCHAR2(3) DEFAULT NULL,minx      "
     "      NUMBER DEFAULT NULL,miny            NUMBER DEFAULT NULL,maxx            NUMBER "
     "DEFAULT NULL,maxy            NUMBER DEFAULT NULL,CONSTRAINT st_pi_fk1 FOREIGN KEY "
     "(owner,table_name,column_name) REFERENCES ST_GEOMETRY_COLUMNS "
     "(owner,table_name,column_name) ON DELETE CASCADE,CONSTRAINT st_pi_uk2 UNIQUE "
     "(owner,table_name,column_name,partition_name),CONSTRAINT st_pi_idx_ck1 CHECK(UPPER(status) "
     "IN ('ENABLED','DISABLED','LOADING'))) PCTFREE 0 INITRANS 4 NOLOGGING",
     "GRANT SELECT,UPDATE,INSERT,DELETE ON ST_PARTITION_INDEX TO PUBLIC",
     "alter table qel.st_geometry_index add (minx number,miny number,maxx number,maxy number)",
     "ALTER TYPE st_domain_methods add attribute grid1 number NULL",
     "ALTER TYPE st_domain_methods add attribute grid2 number NULL",
     "ALTER TYPE st_domain_methods add attribute grid3 number NULL"},
    0,
    false,
    S_partition_event_triggers};

// GRID1 serves as the marker for a declaration that predates this change, so the repair hangs on
// its presence and not on its absence. Dropping grid1 also removes the marker, and the remaining
// statements belong to the same step. The fetch method is declared again with an explicit self IN
// OUT because SELF defaults to IN in a member function, and a fetch that could not write its own
// attributes could not carry scan state from one batch of rows to the next.
const UpgradeCheck kIndexFetch = {
    "select 1 from all_type_attrs where attr_name = 'GRID1'",
    Repair::kWhenPresent,
    {"alter type QEL.st_domain_methods drop attribute grid1",
     "alter type QEL.st_domain_methods drop attribute grid2",
     "alter type QEL.st_domain_methods drop attribute grid3",
     "alter type st_domain_methods add attribute curs_sel_cnt varchar2(9) NULL",
     "alter type st_domain_methods drop member Function odciindexfetch (nrows  number,rids   Out "
     "sys.odciridlist,env    sys.odcienv) return number cascade",
     "alter type st_domain_methods add member Function odciindexfetch (self IN OUT "
     "QEL.st_domain_methods,nrows  number,rids   Out sys.odciridlist,env    sys.odcienv) return "
     "number cascade"}};

// The evolutions of the declarations that a newer release made, each
// applied in place to the type it names. The release function of the type
// bodies: a schema from before it has declarations without it, and a body
// that defines it cannot load over them. Each type gains it in place
// (CASCADE: tables hold the types).
struct InPlaceEvolution {
  // The bare type name, without owner, which stgeom_type_spec_current_in_place compares without
  // regard to case. It has to name the same type as the capitals inside the probe, since nothing
  // ties the two together.
  const char *type;
  // Used in two ways: the upgrade runs it whole, while the currency test runs only its probe and
  // reads the answer itself.
  UpgradeCheck check;
};
// Rows run from top to bottom, and a type may have several; it counts as current only when the
// probe of every one of its rows finds something. A later evolution is therefore a new row and not
// an extra statement in an old one, whose probe would already be satisfied. New rows must keep the
// kWhenAbsent sense, because the currency test takes zero to mean that the change is still to be
// made.
const InPlaceEvolution kInPlace[] = {
    {"st_geometry",
     {"SELECT 1 FROM user_type_methods WHERE type_name = 'ST_GEOMETRY' AND method_name = "
      "'GET_RELEASE'",
      Repair::kWhenAbsent,
      {"ALTER TYPE %U.st_geometry ADD STATIC FUNCTION get_release RETURN NUMBER CASCADE"}}},
    {"st_domain_methods",
     {"SELECT 1 FROM user_type_methods WHERE type_name = 'ST_DOMAIN_METHODS' AND method_name = "
      "'GET_RELEASE'",
      Repair::kWhenAbsent,
      {"ALTER TYPE %U.st_domain_methods ADD STATIC FUNCTION get_release RETURN NUMBER CASCADE"}}},
    {"st_domain_stats",
     {"SELECT 1 FROM user_type_methods WHERE type_name = 'ST_DOMAIN_STATS' AND method_name = "
      "'GET_RELEASE'",
      Repair::kWhenAbsent,
      {"ALTER TYPE %U.st_domain_stats ADD STATIC FUNCTION get_release RETURN NUMBER CASCADE"}}}};

}  // namespace
}  // namespace setup

using namespace setup;

// Brings the declarations of an existing schema up to date by running the checks in a fixed order,
// from the oldest change to the get_release rows. Later checks build on the earlier ones, so the
// sequence is part of the logic. The session should be that of the schema owner: several probes
// read USER_ dictionary views, which show only the connected user's types, and many statements
// name their type without an owner. The body is a function try block, so an exception from any
// step ends the remaining ones and becomes an error code.
extern "C" int db_stgeom_upgrade_type_specs(DB_ConnectionRecord *conn) try {
  // Must come first, as the flags and the owner are both read through this pointer.
  if (!conn) return SE_INVALID_POINTER;
  // A connection not marked for an ST upgrade is no error: the call succeeds without sending a
  // statement, so a setup can make it unconditionally.
  if (!(conn->setup_flags & kFlagStUpgrade)) return 0;
  const SE_WCHAR *o = conn->schema_owner;
  // kDomainMethodsQualify has to follow kDomainStats2, which may just have added odciindexstart
  // forms with an unqualified scan context that the later check replaces. kBufferIntersects comes
  // last and completes both counted sets, the third selectivity overload and the fifth scan start.
  for (const UpgradeCheck *check : {&kDomainStats1, &kDomainStats2, &kDomainMethodsQualify,
                                    &kDomainMethods, &kDomainMethods2, &kBufferIntersects})
    S_upgrade_check(conn, *check, o);
  S_check_ancillary_types(conn);
  // These texts go out on each upgrade, in array order. The constructors with a number srid have
  // to be dropped before their integer versions are added, since PL/SQL does not tell overloads
  // apart when they differ only within the numeric family.
  for (const char *text : kConstructors) S_check_run(conn, o, text);
  S_upgrade_check(conn, kPartitionIndex, o);
  // Has to follow kPartitionIndex. On a schema without ST_PARTITION_INDEX that check adds grid1,
  // grid2 and grid3, and this one then finds GRID1, drops the three again and makes the fetch
  // changes. Removing the seemingly short-lived attributes from the earlier list would leave such
  // a schema with the old odciindexfetch.
  S_upgrade_check(conn, kIndexFetch, o);
  // Each row is probed separately, so a schema in which only one of the three types lacks
  // get_release has just that type altered.
  for (const InPlaceEvolution &e : kInPlace) S_upgrade_check(conn, e.check, o);
  return 0;
} catch (...) {
  // The function has C linkage, so no exception may travel on to its caller. Changes made by
  // earlier steps stay in place, because Oracle commits around each DDL statement; the probes let
  // a repeated call pick up from there.
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace setup {

// Tells whether a declaration already has all the in-place changes listed for its type, by asking
// the database and altering nothing. With "ST_GEOMETRY" the first row matches, its probe looks for
// GET_RELEASE, and the answer is true if the method is found. Both arguments must be non-null, as
// neither is tested. There is no handler here, so an exception from a probe reaches the caller.
bool stgeom_type_spec_current_in_place(DB_ConnectionRecord *conn, const char *type) {
  bool known = false;
  for (const InPlaceEvolution &e : kInPlace) {
    if (strcasecmp(e.type, type) != 0) continue;
    // Remembers that the table has a row for this type, which keeps a type that passed its probes
    // apart from one that was never looked up.
    known = true;
    // Starts at zero for each row, so a probe that leaves it untouched reads as a missing change
    // and no value carries over from the row before.
    int32_t found = 0;
    S_check_probe(conn, S_check_text(e.check.probe, conn->schema_owner), &found);
    // One missing change settles the answer, so later rows for the type need no query. Zero means
    // absent only because the rows here probe for something the repair adds.
    if (found == 0) return false;
  }
  // A type with no row yields false, not true: for a name outside the table, nothing has been
  // verified and the caller cannot take its declaration as current.
  return known;
}

}  // namespace setup
