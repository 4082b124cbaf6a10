// Name makers: repository tables, per-object names with and without owner,
// the 30-character cuts, and the names made from layer and log-file
// records the caller holds. The makers that look a record up are tested
// with their subsystems (geometry, raster, registry).
#include <gtest/gtest.h>

#include <string>

#include "access_internal.h"
#include "conn_test_util.h"
#include "db_access.h"
#include "qel_status.h"

namespace {

using conntest::make_conn;
using conntest::narrow;
using conntest::set;
using conntest::w;

// Builds the layer record the name makers read, always for GIS.ROADS with column SHAPE. The caller
// chooses the id, which appears in generated table names, and the flags, which choose the storage
// form; the remaining fields are zero.
SE_LayerRecord S_layer(int32_t id, int32_t eflags) {
  SE_LayerRecord layer{};
  layer.layer_id = id;
  layer.eflags = eflags;
  set(layer.owner, u"GIS");
  set(layer.table_name, u"ROADS");
  set(layer.spatial_column, u"SHAPE");
  return layer;
}

using Maker = void (*)(DB_ConnectionRecord *, SE_WCHAR *);

TEST(RepositoryNames, OwnerRules) {
  // Each maker has its own rule for the owner prefix. The layers and srid tables use the schema
  // owner and fall back to QEL when it is empty. The log pool prefers the admin user, then the
  // schema owner. Layer stats and versions use the schema owner only when an admin user is set,
  // and otherwise the fixed qel. Instances stay under QEL even with schema owner GIS.
  struct Case {
    const char *name;
    Maker maker;
    const char16_t *schema_owner, *admin_user, *expected;
  } cases[] = {
      {"layers", db_make_layer_table_name, u"GIS", u"", u"GIS.LAYERS"},
      {"layers of a log-on without owner", db_make_layer_table_name, u"", u"", u"QEL.LAYERS"},
      {"srid of a log-on without owner", db_make_srid_table_name, u"", u"",
       u"QEL.spatial_references"},
      {"geocol", db_make_geocol_table_name, u"GIS", u"", u"GIS.GEOMETRY_COLUMNS"},
      {"metadata", db_make_qelmetadata_table_name, u"GIS", u"", u"GIS.METADATA"},
      {"locators", db_make_qellocators_table_name, u"GIS", u"", u"GIS.LOCATORS"},
      {"rascol", db_make_rascol_table_name, u"GIS", u"", u"GIS.RASTER_COLUMNS"},
      {"srid", db_make_srid_table_name, u"GIS", u"", u"GIS.spatial_references"},
      {"registry", db_make_registration_table_name, u"GIS", u"", u"GIS.table_registry"},
      {"pinfo", db_make_process_info_table_name, u"GIS", u"", u"GIS.process_information"},
      {"xmltags", db_make_xmltags_table_name, u"GIS", u"", u"GIS.qel_xml_tags"},
      {"xmlindextags", db_make_xmlindextags_table_name, u"GIS", u"", u"GIS.qel_xml_index_tags"},
      {"xmlindexes", db_make_xmlindexes_table_name, u"GIS", u"", u"GIS.qel_xml_indexes"},
      {"xmlcolumns", db_make_xmlcolumns_table_name, u"GIS", u"", u"GIS.qel_xml_columns"},
      {"svrconfig", db_make_svr_config_table_name, u"GIS", u"", u"GIS.server_config"},
      {"release", db_make_release_table_name, u"GIS", u"", u"GIS.VERSION"},
      {"logpool by admin", db_make_logfile_pool_table_name, u"GIS", u"ADM",
       u"ADM.QEL_logfile_pool"},
      {"logpool by owner", db_make_logfile_pool_table_name, u"GIS", u"", u"GIS.QEL_logfile_pool"},
      {"archives", db_make_archives_table_name, u"GIS", u"", u"GIS.QEL_archives"},
      {"archives fixed", db_make_archives_table_name, u"", u"ADM", u"qel.QEL_archives"},
      {"layer stats", db_make_layer_stats_table_name, u"GIS", u"ADM", u"GIS.qel_layer_stats"},
      {"layer stats fixed", db_make_layer_stats_table_name, u"GIS", u"", u"qel.qel_layer_stats"},
      {"versions", db_make_versions_table_name, u"GIS", u"ADM", u"GIS.versions"},
      {"versions fixed", db_make_versions_table_name, u"GIS", u"", u"qel.versions"},
      {"instances", db_make_instances_table_name, u"GIS", u"", u"QEL.instances"},
  };
  for (const Case &c : cases) {
    // A new connection for every case keeps the owner and admin user of one row from deciding the
    // next.
    auto conn = make_conn();
    set(conn->schema_owner, c.schema_owner);
    set(conn->admin_user, c.admin_user);
    SE_WCHAR out[64] = u"junk";
    c.maker(conn.get(), out);
    // The comparison is exact, so the mixed case of the names, such as GIS.LAYERS beside
    // GIS.versions, is part of what callers can rely on.
    EXPECT_EQ(w(out), c.expected) << c.name;
  }
  SE_WCHAR out[64];
  // This maker works without a connection, because the owner comes from the argument.
  db_make_qel_logfiles_table_name(nullptr, u"SCOTT", out);
  EXPECT_EQ(w(out), u"SCOTT.QEL_logfiles");
}

using OwnedMaker = void (*)(int32_t, const SE_WCHAR *, SE_WCHAR *);

TEST(ObjectNames, NumberAndOwner) {
  // A null owner gives the bare name, but an empty one is treated differently by the makers: the
  // adds maker still writes the dot and gives ".A7", while the XML makers drop it and give
  // qel_xml_doc7. Adds table and shape index names share the A prefix, and rows table and rowid
  // sequence give the same R7 form, so callers must pick the right maker.
  struct Case {
    const char *name;
    OwnedMaker maker;
    const char16_t *owner, *expected;
  } cases[] = {
      {"adds null owner", db_make_adds_table_name, nullptr, u"A7"},
      {"adds", db_make_adds_table_name, u"GIS", u"GIS.A7"},
      {"adds empty owner", db_make_adds_table_name, u"", u".A7"},
      {"deletes", db_make_deletes_table_name, u"GIS", u"GIS.D7"},
      {"rows", db_make_rows_table_name, nullptr, u"R7"},
      {"rowid sequence", db_make_rowid_sequence_name, u"GIS", u"GIS.R7"},
      {"equivalence", db_make_equivalence_table_name, u"GIS", u"GIS.E7"},
      {"lock", db_make_lock_table_name, nullptr, u"L7"},
      {"adds rowid index", db_make_adds_rowid_index_name, u"GIS", u"GIS.A7_ROWID_IX1"},
      {"shape index", db_make_business_shape_index_name, nullptr, u"A7_IX1"},
      {"rowid index", db_make_business_rowid_index_name, u"GIS", u"GIS.R7_QEL_ROWID_UK"},
      {"xml doc empty owner", db_make_xmldoc_table_name, u"", u"qel_xml_doc7"},
      {"xml doc", db_make_xmldoc_table_name, u"GIS", u"GIS.qel_xml_doc7"},
      {"xml doc seq", db_make_xmldoc_sequence_name, nullptr, u"xml_doc7_id_generator"},
      {"xml idx", db_make_xmlidx_table_name, u"GIS", u"GIS.qel_xml_idx7"},
      {"xml idx seq", db_make_xmlidx_sequence_name, u"", u"xml_idx7_id_generator"},
  };
  for (const Case &c : cases) {
    SE_WCHAR out[64] = u"junk";
    c.maker(7, c.owner, out);
    EXPECT_EQ(w(out), c.expected) << c.name;
  }
  SE_WCHAR index[32], key[32];
  // One call fills both names, each with the owner prefix, so neither buffer may be omitted on the
  // assumption that the other suffices.
  db_make_deletes_index_name(7, u"GIS", index, key);
  EXPECT_EQ(w(index), u"GIS.D7_IDX1");
  EXPECT_EQ(w(key), u"GIS.D7_PK");
}

// Names over the host's limits are refused before anything is formatted:
// the output stays empty and nothing is written past a buffer of the
// documented size (a qualified name's).
TEST(ObjectNames, OwnersAndTablesOverTheLimitsAreRefused) {
  // The longest accepted pair needs 31 + 1 + 159 = 191 units, and 192 with the terminator, all of
  // which must fit a buffer of DB_QUALIFIED_NAME_UNITS.
  const std::u16string owner31(31, u'O'), table159(159, u'T'), huge(10000, u'X');
  const struct {
    const char *name;
    std::u16string owner, table, expected;
  } cases[] = {
      {"owner and table at the limits", owner31, table159, owner31 + u"." + table159},
      {"owner of 32", std::u16string(32, u'O'), u"T", u""},
      {"table of 160", u"GIS", std::u16string(160, u'T'), u""},
      {"owner of 10000", huge, u"T", u""},
      {"table of 10000", u"GIS", huge, u""},
  };
  for (const auto &c : cases) {
    SE_WCHAR out[DB_QUALIFIED_NAME_UNITS] = u"junk";
    db_get_user_table_name(c.owner.c_str(), c.table.c_str(), out);
    EXPECT_EQ(w(out), c.expected) << c.name;
    set(out, u"junk");
    // The same limits are checked through the second maker. The buffer was set back to junk first,
    // so an empty result from the call above cannot be mistaken for this one's.
    DB_table_make_name(nullptr, c.owner.c_str(), c.table.c_str(), out);
    EXPECT_EQ(w(out), c.expected) << c.name;
  }
  // Makers that add a number or suffix to the owner must keep to the same owner limit: 31 units
  // pass and 32 give an empty name.
  const struct {
    const char *name;
    std::u16string owner, expected;
  } owned[] = {{"owner of 31", owner31, owner31 + u".A7"},
               {"owner of 32", std::u16string(32, u'O'), u""},
               {"owner of 10000", huge, u""}};
  for (const auto &c : owned) {
    SE_WCHAR out[DB_QUALIFIED_NAME_UNITS] = u"junk";
    db_make_adds_table_name(7, c.owner.c_str(), out);
    EXPECT_EQ(w(out), c.expected) << c.name;
    set(out, u"junk");
    auto conn = make_conn();
    db_make_keyset_table_name(conn.get(), c.owner.c_str(), out);
    // The connection was just made with no id assigned, hence the 0 in the name. A refused owner
    // must leave nothing, not even the bare keyset name.
    EXPECT_EQ(w(out), c.expected.empty() ? u"" : c.owner + u".keyset_0") << c.name;
  }
}

TEST(ObjectNames, ConnectionIdsAndOwnerlessNames) {
  auto conn = make_conn();
  // The two ids differ on purpose, so a maker that reads the wrong one is caught: keyset and
  // standalone names must carry 41, the session table 43.
  conn->connection_qel_id = 41;
  conn->active_qel_id = 43;
  conn->log_standalone_id = 2;
  SE_WCHAR out[64];
  db_make_keyset_table_name(conn.get(), u"GIS", out);
  EXPECT_EQ(w(out), u"GIS.keyset_41");
  // An empty owner drops the dot here, unlike in the adds table maker.
  db_make_keyset_table_name(conn.get(), u"", out);
  EXPECT_EQ(w(out), u"keyset_41");
  db_make_logfile_session_table_name(conn.get(), u"GIS", nullptr, out);
  EXPECT_EQ(w(out), u"GIS.QEL_session_43");
  db_make_logfile_standalone_table_name(conn.get(), nullptr, nullptr, out);
  // The standalone name joins the connection id and the standalone id, 41 and 2, so one connection
  // can own several such tables without a clash.
  EXPECT_EQ(w(out), u"QEL_logdata41_2");
  EXPECT_EQ(db_make_auto_incr_sequence_name(5, out), 0);
  EXPECT_EQ(w(out), u"SEQ_5");
  EXPECT_EQ(db_make_auto_incr_trigger_name(5, out), 0);
  EXPECT_EQ(w(out), u"BIFER_5");
  db_make_block_index_name(3, out);
  EXPECT_EQ(w(out), u"QEL_BLK_3_UK");
  // The array order is the contract for the operation number: 0 is insert, 1 delete and 2 update.
  // The second trigger family puts NV before the same name, for instance NVV9_INSERT.
  const char16_t *ops[] = {u"V9_INSERT", u"V9_DELETE", u"V9_UPDATE"};
  for (int op = 0; op < 3; op++) {
    db_make_imv_trigger_name(9, op, out);
    EXPECT_EQ(w(out), ops[op]);
    db_make_nvv_trigger_name(9, op, out);
    EXPECT_EQ(w(out), u"NV" + std::u16string(ops[op]));
  }
  set(out, u"untouched");
  // An operation outside 0 to 2 must not write to the buffer, and neither may the auxiliary table
  // maker that follows, so one check of the old content covers both.
  db_make_imv_trigger_name(9, 3, out);
  db_make_spatial_reference_aux_table_name(out);
  EXPECT_EQ(w(out), u"untouched");
}

TEST(ObjectNames, ThirtyCharacterCuts) {
  std::u16string n25(25, u'N'), n26(26, u'V'), n27(27, u'W'), n40(40, u'X');
  struct Case {
    const char *name;
    std::u16string got, expected;
  };
  // The buffers are larger than the 30-character limit, so a missing cut shows up as a name that
  // is too long and not as a write past the end.
  SE_WCHAR a[64], b[64], c[64], d[64], e[64], f[64], g[64], h[64];
  db_make_mv_nva_view_name(n26.c_str(), a);
  db_make_mv_nva_view_name(n27.c_str(), b);
  db_make_adds_index_name(n40.c_str(), c);
  db_make_adds_index_name(u"", d);
  db_make_history_index_name(n25.c_str(), 5, e);
  db_make_history_index_name(n27.c_str(), 5, f);
  db_make_history_index_name(n40.c_str(), 123, g);
  db_make_history_index_name(u"", 5, h);
  // The base name is cut and the suffix or prefix kept. A view of 27 keeps 26 characters plus the
  // four of _EVW, and an index of 40 keeps 28 plus _a. For history names the id takes room from
  // the table name: H5_ leaves 27 characters, H123_ leaves 25. An empty base gives an empty name
  // instead of a lone suffix.
  const Case cases[] = {
      {"view of 26", w(a), n26 + u"_EVW"},
      {"view of 27", w(b), n27.substr(0, 26) + u"_EVW"},
      {"adds index of 40", w(c), n40.substr(0, 28) + u"_a"},
      {"adds index empty", w(d), u""},
      {"history 25", w(e), u"H5_" + n25},
      {"history 27", w(f), u"H5_" + n27},
      {"history 40", w(g), u"H123_" + n40.substr(0, 25)},
      {"history empty", w(h), u""},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(k.got, k.expected) << k.name;
    // The length is checked separately from the text, so a wrong expectation in the table cannot
    // let a name over 30 characters through.
    EXPECT_LE(k.got.size(), 30u) << k.name;
  }
}

TEST(RecordNames, FeatureAndUserTables) {
  SE_LayerRecord wkb = S_layer(12, DB_STORAGE_OGCWKB), sdo = S_layer(12, DB_STORAGE_SDO_GEOMETRY);
  SE_WCHAR out[64];
  // The storage flag decides the source of the name: the WKB layer gets a generated table, F and
  // the layer id, while the SDO layer keeps its geometry in the user's own table and returns that.
  db_get_feature_table_name(&wkb, out, 0);
  EXPECT_EQ(w(out), u"F12");
  db_get_feature_table_name(&sdo, out, 0);
  EXPECT_EQ(w(out), u"ROADS");
  // A missing layer gives an empty name, not the ROADS left in the buffer by the previous call.
  db_get_feature_table_name(nullptr, out, 1);
  EXPECT_EQ(w(out), u"");
  db_make_user_table_name(&sdo, out);
  EXPECT_EQ(w(out), u"GIS.ROADS");
  set(sdo.table_name, u"\"A.B\".ROADS");
  // A table name that already has an owner is passed through unchanged. The dot inside "A.B" is
  // part of a quoted name, so the second form still counts as unqualified and gets GIS in front.
  DB_get_qualify_table_name(&sdo, out);
  EXPECT_EQ(w(out), u"\"A.B\".ROADS");
  set(sdo.table_name, u"\"A.B\"");
  DB_get_qualify_table_name(&sdo, out);
  EXPECT_EQ(w(out), u"GIS.\"A.B\"");
}

TEST(RecordNames, LogFileAndPoolTables) {
  auto conn = make_conn();
  SE_WCHAR out[96];

  // The flags choose between the name in the record and the shared table. With 0x40 and 0x10 the
  // record's table name is used as it stands; with 0x20 it is prefixed with the record's owner,
  // LOGOWNER, and not with the owner argument. With 0x2 the record's table name is ignored and the
  // shared table is placed under the argument's owner.
  struct Log {
    const char *name;
    int32_t flags;
    const char16_t *data_table, *owner, *expected;
    bool with_record;
  } logs[] = {
      {"own table", 0x40, u"LOGDATA_7", u"GIS", u"LOGDATA_7", true},
      {"standalone qualified", 0x10, u"X.QEL_logdata1_2", u"GIS", u"X.QEL_logdata1_2", true},
      {"pooled", 0x20, u"QEL_logpool_3", u"GIS", u"LOGOWNER.QEL_logpool_3", true},
      {"shared", 0x2, u"IGNORED", u"GIS", u"GIS.QEL_logfile_data", true},
      {"no record, no owner", 0, u"", u"", u"QEL_logfile_data", false},
  };
  for (const Log &l : logs) {
    SE_LogFile log{};
    log.flags = l.flags;
    set(log.owner, u"LOGOWNER");
    set(log.data_table, l.data_table);
    // Without a record the maker falls back to the shared table, and the empty owner then adds no
    // dot.
    db_make_logfile_data_table_name(nullptr, l.with_record ? &log : nullptr, l.owner, out);
    EXPECT_EQ(w(out), l.expected) << l.name;
  }
  // The same pool number is named three times as the connection gains information: no connection
  // gives the bare name, a schema owner prefixes it, and an admin user then takes precedence
  // although the schema owner is still set.
  db_make_logpool_table_name(nullptr, 3, out);
  EXPECT_EQ(w(out), u"QEL_logpool_3");
  set(conn->schema_owner, u"GIS");
  db_make_logpool_table_name(conn.get(), 3, out);
  EXPECT_EQ(w(out), u"GIS.QEL_logpool_3");
  set(conn->admin_user, u"ADM");
  db_make_logpool_table_name(conn.get(), 3, out);
  EXPECT_EQ(w(out), u"ADM.QEL_logpool_3");
}

}  // namespace
