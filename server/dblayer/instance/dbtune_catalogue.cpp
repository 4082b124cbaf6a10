// The built-in DBTUNE catalogue (199 parameters, 15 keywords) and the
// in-memory keyword record over it: building and resetting a record,
// finding and storing parameters, the typed accessors by parameter id that
// every DDL generator reads, the SDO settings of a keyword and the release
// of records. Reading keywords from the DBTUNE table is dbtune_lookup.cpp;
// writing the table and dbtune files is dbtune_table.cpp.
//
// Invariants of a built record (see db_dbtune.h):
//   1. params holds the 199 catalogue entries once each, sorted by
//      S_dbtune_comp; param_index maps every id to its position.
//   2. A string entry owns its value and default_value texts.
//   3. default_value always holds the built-in default until a default
//      keyword's row (or the obsolete-parameter migration) replaces it.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "dbtune_internal.h"
#include "instance_internal.h"
#include "qel_printf.h"
#include "qel_string.h"

// The catalogue; ids are fixed, the order is the listing order. Keywords
// whose lists are the same as another's, or its first entries, share it.

const DbtuneStringParam kDbtuneStringValues[DBTUNE_STRING_PARAM_COUNT] = {
    {0, "F_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {1, "F_INDEX_AREA", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {2, "F_INDEX_LEN", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {3, "F_INDEX_FID", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {5, "S_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {6, "S_INDEX_ALL", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {7, "S_INDEX_SP_FID", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {8, "B_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {9, "B_INDEX_ROWID", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {10, "B_INDEX_SHAPE", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {11, "B_INDEX_USER", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {12, "B_INDEX_XML", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {13, "B_INDEX_RASTER", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {14, "B_INDEX_TO_DATE", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {15, "A_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {16, "A_INDEX_ROWID", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {17, "A_INDEX_SHAPE", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {18, "A_INDEX_STATEID", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {19, "A_INDEX_USER", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {20, "A_INDEX_XML", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {21, "A_INDEX_RASTER", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {22, "D_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {23, "D_INDEX_STATE_ROWID", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {24, "D_INDEX_DELETED_AT", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {25, "GEOMETRY_STORAGE", "ST_GEOMETRY", 0},
    {26, "ATTRIBUTE_BINARY", "BLOB", 0},
    {27, "ST_GEOM_LOB_STORAGE", " STORE AS (CHUNK 8K CACHE ENABLE STORAGE IN ROW PCTVERSION 1)", 0},
    {28, "ST_INDEX_PARTITION_LOCAL", "FALSE", 0},
    {29, "SDO_INDEX_SHAPE", "", 0},
    {30, "SDO_A_INDEX_SHAPE", "", 0},
    {37, "SDO_DIMNAME_1", "", 0},
    {41, "SDO_DIMNAME_2", "", 0},
    {45, "SDO_DIMNAME_3", "", 0},
    {49, "SDO_DIMNAME_4", "", 0},
    {55, "SDO_INDEX", "", 0},
    {63, "SE_ANNOCAD_LOB_STORAGE", "", 0},
    {64, "SDO_ELEM_INFO_VARRAY_STORAGE", "", 0},
    {65, "SDO_ORDINATES_VARRAY_STORAGE", "", 0},
    {85, "LF_INDEXES", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {86, "LF_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {101, "LD_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {103, "LD_INDEX_ROWID", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {102, "LD_INDEX_DATA_ID", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {105, "SESSION_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {106, "SESSION_INDEX", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {111, "RAS_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {112, "RAS_INDEX_ID", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {113, "BND_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {114, "BND_INDEX_ID", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {115, "BND_INDEX_COMPOSITE", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {116, "AUX_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {117, "AUX_INDEX_COMPOSITE", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {118, "BLK_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {119, "BLK_INDEX_COMPOSITE", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {121, "RASTER_STORAGE", "BLOB", 0},
    {122, "RDT_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {123, "RDT_INDEX_COMPOSITE", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {124, "XML_DOC_INDEX", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {125, "XML_DOC_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {126, "XML_DOC_UNCOMPRESSED_TYPE", "", 0},
    {127, "XML_DOC_MODE", "COMPRESSED", 0},
    {128, "XML_DOC_TEXT_TYPE", "LONGRAW", 0},
    {129, "XML_DOC_LOB_STORAGE", "NOCACHE NOLOGGING CHUNK 4K PCTVERSION 5 DISABLE STORAGE IN ROW",
     0},
    {130, "XML_DOC_VAL_LOB_STORAGE",
     "NOCACHE NOLOGGING CHUNK 4K PCTVERSION 5 DISABLE STORAGE IN ROW", 0},
    {131, "XML_IDX_STORAGE", "PCTFREE 0 INITRANS 4", 0},
    {132, "XML_IDX_INDEX_PK", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {133, "XML_IDX_INDEX_ID", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {134, "XML_IDX_INDEX_TAG", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {135, "XML_IDX_INDEX_DOUBLE", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {136, "XML_IDX_INDEX_TEXT", "", 0},
    {197, "XML_IDX_INDEX_STRING", "PCTFREE 0 INITRANS 4 NOLOGGING", 0},
    {137, "XML_IDX_TEXT_UPDATE_METHOD", "NONE", 0},
    {138, "XML_IDX_TEXT_UPDATE_MEMORY", "", 0},
    {139, "XML_IDX_TEXT_TAG_STORAGE", "NOCACHE NOLOGGING CHUNK 4K PCTVERSION 5", 0},
    {140, "XML_INDEX_TAGS_TABLE", "INITRANS 4 STORAGE (INITIAL 1M)", 0},
    {141, "XML_INDEX_TAGS_INDEX", "INITRANS 5 STORAGE (INITIAL 1M)", 0},
    {142, "XML_COLUMN_STORAGE", "QEL_XML", 0},
    {143, "XMLDB_INDEX_FULLTEXT", "NO", 0},
    {144, "XMLDB_INDEX_TAG", "YES", 0},
    {107, "COMMENT", "The network default configuration", 0},
    {108, "UI_TEXT", "User Interface text description", 0},
    {109, "UI_NETWORK_TEXT", "The base system initialization parameters for NETWORK_DEFAULTS", 0},
    {110, "UI_TOPOLOGY_TEXT", "The topology default configuration", 0},
    {145, "COMPRESS_ROLLBACK_SEGMENT", "", 0},
    {146, "STATE_LINEAGES_TABLE", "PCTFREE 0 INITRANS 4 STORAGE (INITIAL 7M)", 0},
    {147, "STATE_LINEAGES_INDEX", "PCTFREE 0 INITRANS 4 STORAGE (INITIAL 5M) NOLOGGING", 0},
    {148, "STATES_TABLE", "INITRANS 4 STORAGE (INITIAL 1M)", 0},
    {149, "STATES_INDEX", "INITRANS 5 STORAGE (INITIAL 128K) NOLOGGING", 0},
    {150, "VERSIONS_TABLE", "INITRANS 4 STORAGE (INITIAL 256K)", 0},
    {151, "VERSIONS_INDEX", "INITRANS 4 STORAGE (INITIAL 128K) NOLOGGING", 0},
    {152, "MVTABLES_MODIFIED_TABLE", "INITRANS 4 STORAGE (INITIAL 2M)", 0},
    {153, "MVTABLES_MODIFIED_INDEX", "INITRANS 4 STORAGE (INITIAL  2M) NOLOGGING", 0},
    {66, "SDO_TABLESPACE", "", 1},
    {75, "LF_TBLSP", "", 1},
    {76, "LF_INIT", "", 1},
    {77, "LF_NEXT", "", 1},
    {79, "LF_MAXX", "", 1},
    {87, "LD_TBLSP", "", 1},
    {88, "LD_INIT", "", 1},
    {89, "LD_NEXT", "", 1},
    {91, "LD_MAXX", "", 1},
    {97, "LD_IX1_INIT", "", 1},
    {98, "LD_IX1_NEXT", "", 1},
    {99, "LD_IX2_INIT", "", 1},
    {100, "LD_IX2_NEXT", "", 1},
    {154, "D_TBLSP", "", 1},
    {155, "T_TBLSP", "", 1},
    {156, "I_TBLSP", "", 1},
    {157, "F_CLSTR", "", 1},
    {158, "F_INIT", "", 1},
    {159, "F_NEXT", "", 1},
    {161, "F_MAXX", "", 1},
    {167, "F_IX1_INIT", "", 1},
    {168, "F_IX1_NEXT", "", 1},
    {4, "F_TBLSP", "", 1},
    {170, "A_TBLSP", "", 1},
    {171, "A_INIT", "", 1},
    {172, "A_NEXT", "", 1},
    {174, "A_MAXX", "", 1},
    {180, "A_IX1_INIT", "", 1},
    {181, "A_IX1_NEXT", "", 1},
    {182, "S_TBLSP", "", 1},
    {183, "S_INIT", "", 1},
    {184, "S_NEXT", "", 1},
    {186, "S_MAXX", "", 1},
    {192, "S_IX1_INIT", "", 1},
    {193, "S_IX1_NEXT", "", 1},
    {194, "S_IX2_INIT", "", 1},
    {195, "S_IX2_NEXT", "", 1},
    {120, "RASTER_BINARY_TYPE", "", 1},
    {196, "UNICODE_STRING", "TRUE", 0},
    {198, "UI_TERRAIN_TEXT", "The terrain default configuration", 0},
};
// Each row gives the id, the name, the default and the obsolete flag. The default is -1 in every
// row except SDO_SRID and SESSION_TEMP_TABLE, which have 0. Of the 67 rows, 28 are current and 39
// obsolete. Obsolete ones still take an entry in a record and can be found and stored; only
// DB_dbtune_get_parameters leaves them out.
const DbtuneNumParam kDbtuneNumValues[DBTUNE_NUM_PARAM_COUNT] = {
    {31, "SDO_TESSELLATION", -1, 0},
    {32, "SDO_DIM_X_LOWER", -1, 0},
    {33, "SDO_DIM_X_UPPER", -1, 0},
    {34, "SDO_DIM_Y_LOWER", -1, 0},
    {35, "SDO_DIM_Y_UPPER", -1, 0},
    {36, "SDO_DIM_TOLERANCE", -1, 0},
    {38, "SDO_LB_1", -1, 0},
    {39, "SDO_UB_1", -1, 0},
    {40, "SDO_TOLERANCE_1", -1, 0},
    {42, "SDO_LB_2", -1, 0},
    {43, "SDO_UB_2", -1, 0},
    {44, "SDO_TOLERANCE_2", -1, 0},
    {46, "SDO_LB_3", -1, 0},
    {47, "SDO_UB_3", -1, 0},
    {48, "SDO_TOLERANCE_3", -1, 0},
    {50, "SDO_LB_4", -1, 0},
    {51, "SDO_UB_4", -1, 0},
    {52, "SDO_TOLERANCE_4", -1, 0},
    {53, "SDO_ORDCNT", -1, 0},
    {54, "SDO_SRID", 0, 0},
    {56, "SDO_LEVEL", -1, 0},
    {57, "SDO_QELGRID_LEVEL1", -1, 0},
    {58, "SDO_QELGRID_LEVEL2", -1, 0},
    {59, "SDO_QELGRID_LEVEL3", -1, 0},
    {60, "SDO_NUMTILES", -1, 0},
    {61, "SDO_MAXLEVEL", -1, 0},
    {62, "SDO_COMMIT_INTERVAL", -1, 0},
    {104, "SESSION_TEMP_TABLE", 0, 0},
    {67, "SDO_INITIAL", -1, 1},
    {68, "SDO_NEXT", -1, 1},
    {69, "SDO_MINEXTENTS", -1, 1},
    {70, "SDO_MAXEXTENTS", -1, 1},
    {71, "SDO_PCTINCREASE", -1, 1},
    {72, "SDO_BTREE_INITIAL", -1, 1},
    {73, "SDO_BTREE_NEXT", -1, 1},
    {74, "SDO_BTREE_PCTINCREASE", -1, 1},
    {78, "LF_MINX", -1, 1},
    {80, "LF_PCTI", -1, 1},
    {81, "LF_ITRANS", -1, 1},
    {82, "LF_MAXTRS", -1, 1},
    {83, "LF_PCTFRE", -1, 1},
    {84, "LF_PCTUSD", -1, 1},
    {90, "LD_MINX", -1, 1},
    {92, "LD_PCTI", -1, 1},
    {93, "LD_ITRANS", -1, 1},
    {94, "LD_MAXTRS", -1, 1},
    {95, "LD_PCTFRE", -1, 1},
    {96, "LD_PCTUSD", -1, 1},
    {160, "F_MINX", -1, 1},
    {162, "F_PCTI", -1, 1},
    {163, "F_ITRANS", -1, 1},
    {164, "F_MAXTRS", -1, 1},
    {165, "F_PCTFRE", -1, 1},
    {166, "F_PCTUSD", -1, 1},
    {169, "F_IX1_PCTFRE", -1, 1},
    {173, "A_MINX", -1, 1},
    {175, "A_PCTI", -1, 1},
    {176, "A_ITRANS", -1, 1},
    {177, "A_MAXTRS", -1, 1},
    {178, "A_PCTFRE", -1, 1},
    {179, "A_PCTUSD", -1, 1},
    {185, "S_MINX", -1, 1},
    {187, "S_PCTI", -1, 1},
    {188, "S_ITRANS", -1, 1},
    {189, "S_MAXTRS", -1, 1},
    {190, "S_PCTFRE", -1, 1},
    {191, "S_PCTUSD", -1, 1},
};
// A null text means that the row brings no text of its own for that id. The 50 rows here must
// agree with the count written by hand in kDbtuneDefaultKeywords, so adding or removing a row
// means changing both. The same holds for the lists below.
static const DbtuneKeywordParam kDefaultsParams[] = {
    {5, nullptr},    // S_STORAGE
    {6, nullptr},    // S_INDEX_ALL
    {8, nullptr},    // B_STORAGE
    {9, nullptr},    // B_INDEX_ROWID
    {11, nullptr},   // B_INDEX_USER
    {12, nullptr},   // B_INDEX_XML
    {13, nullptr},   // B_INDEX_RASTER
    {14, nullptr},   // B_INDEX_TO_DATE
    {15, nullptr},   // A_STORAGE
    {16, nullptr},   // A_INDEX_ROWID
    {17, nullptr},   // A_INDEX_SHAPE
    {18, nullptr},   // A_INDEX_STATEID
    {19, nullptr},   // A_INDEX_USER
    {20, nullptr},   // A_INDEX_XML
    {21, nullptr},   // A_INDEX_RASTER
    {22, nullptr},   // D_STORAGE
    {23, nullptr},   // D_INDEX_STATE_ROWID
    {24, nullptr},   // D_INDEX_DELETED_AT
    {25, nullptr},   // GEOMETRY_STORAGE
    {26, nullptr},   // ATTRIBUTE_BINARY
    {111, nullptr},  // RAS_STORAGE
    {112, nullptr},  // RAS_INDEX_ID
    {113, nullptr},  // BND_STORAGE
    {115, nullptr},  // BND_INDEX_COMPOSITE
    {114, nullptr},  // BND_INDEX_ID
    {116, nullptr},  // AUX_STORAGE
    {117, nullptr},  // AUX_INDEX_COMPOSITE
    {118, nullptr},  // BLK_STORAGE
    {119, nullptr},  // BLK_INDEX_COMPOSITE
    {121, nullptr},  // RASTER_STORAGE
    {137, nullptr},  // XML_IDX_TEXT_UPDATE_METHOD
    {125, nullptr},  // XML_DOC_STORAGE
    {127, nullptr},  // XML_DOC_MODE
    {126, nullptr},  // XML_DOC_UNCOMPRESSED_TYPE
    {124, nullptr},  // XML_DOC_INDEX
    {129, nullptr},  // XML_DOC_LOB_STORAGE
    {130, nullptr},  // XML_DOC_VAL_LOB_STORAGE
    {131, nullptr},  // XML_IDX_STORAGE
    {132, nullptr},  // XML_IDX_INDEX_PK
    {133, nullptr},  // XML_IDX_INDEX_ID
    {134, nullptr},  // XML_IDX_INDEX_TAG
    {135, nullptr},  // XML_IDX_INDEX_DOUBLE
    {136, nullptr},  // XML_IDX_INDEX_TEXT
    {197, nullptr},  // XML_IDX_INDEX_STRING
    {138, nullptr},  // XML_IDX_TEXT_UPDATE_MEMORY
    {139, nullptr},  // XML_IDX_TEXT_TAG_STORAGE
    {142, nullptr},  // XML_COLUMN_STORAGE
    {143, nullptr},  // XMLDB_INDEX_FULLTEXT
    {144, nullptr},  // XMLDB_INDEX_TAG
    {108, nullptr},  // UI_TEXT
};
// Only GEOMETRY_STORAGE brings its own text, because the catalogue default for id 25 is
// ST_GEOMETRY.
static const DbtuneKeywordParam kSdoGeometryParams[] = {
    {25, "SDO_GEOMETRY"},  // GEOMETRY_STORAGE
    {26, nullptr},         // ATTRIBUTE_BINARY
    {108, nullptr},        // UI_TEXT
    {107, nullptr},        // COMMENT
};
// GEOMETRY_STORAGE departs from the catalogue here, while the BLOB given for ATTRIBUTE_BINARY
// equals the catalogue default.
static const DbtuneKeywordParam kQelLobParams[] = {
    {25, "QELLOB"},  // GEOMETRY_STORAGE
    {26, "BLOB"},    // ATTRIBUTE_BINARY
    {108, nullptr},  // UI_TEXT
    {107, nullptr},  // COMMENT
};
static const DbtuneKeywordParam kWkbGeometryParams[] = {
    {25, "OGCWKB"},  // GEOMETRY_STORAGE
    {108, nullptr},  // UI_TEXT
};
// SESSION_TEMP_TABLE (104) is the one numeric parameter in these keyword lists; the other ids all
// belong to kDbtuneStringValues.
static const DbtuneKeywordParam kLogfileDefaultsParams[] = {
    {86, nullptr},   // LF_STORAGE
    {85, nullptr},   // LF_INDEXES
    {101, nullptr},  // LD_STORAGE
    {103, nullptr},  // LD_INDEX_ROWID
    {102, nullptr},  // LD_INDEX_DATA_ID
    {105, nullptr},  // SESSION_STORAGE
    {106, nullptr},  // SESSION_INDEX
    {104, nullptr},  // SESSION_TEMP_TABLE
};
// COMMENT and UI_NETWORK_TEXT carry explicit texts because they differ from the catalogue: each
// has here the text that is the other's catalogue default.
static const DbtuneKeywordParam kNetworkParams[] = {
    {26, "BLOB"},                                                             // ATTRIBUTE_BINARY
    {0, nullptr},                                                             // F_STORAGE
    {3, nullptr},                                                             // F_INDEX_FID
    {1, nullptr},                                                             // F_INDEX_AREA
    {2, nullptr},                                                             // F_INDEX_LEN
    {5, nullptr},                                                             // S_STORAGE
    {7, nullptr},                                                             // S_INDEX_SP_FID
    {6, nullptr},                                                             // S_INDEX_ALL
    {8, nullptr},                                                             // B_STORAGE
    {10, nullptr},                                                            // B_INDEX_SHAPE
    {11, nullptr},                                                            // B_INDEX_USER
    {9, nullptr},                                                             // B_INDEX_ROWID
    {15, nullptr},                                                            // A_STORAGE
    {16, nullptr},                                                            // A_INDEX_ROWID
    {17, nullptr},                                                            // A_INDEX_SHAPE
    {18, nullptr},                                                            // A_INDEX_STATEID
    {19, nullptr},                                                            // A_INDEX_USER
    {22, nullptr},                                                            // D_STORAGE
    {23, nullptr},                                                            // D_INDEX_STATE_ROWID
    {24, nullptr},                                                            // D_INDEX_DELETED_AT
    {107, "The base system initialization parameters for NETWORK_DEFAULTS"},  // COMMENT
    {109, "The network default configuration"},                               // UI_NETWORK_TEXT
};
// Two keywords, NETWORK_DEFAULTS::DESC and NETWORK_DEFAULTS::NETWORK, point at this list, so a
// change to a row reaches both.
static const DbtuneKeywordParam kNetworkdescParams[] = {
    {8, nullptr},   // B_STORAGE
    {9, nullptr},   // B_INDEX_ROWID
    {11, nullptr},  // B_INDEX_USER
    {15, nullptr},  // A_STORAGE
    {16, nullptr},  // A_INDEX_ROWID
    {18, nullptr},  // A_INDEX_STATEID
    {19, nullptr},  // A_INDEX_USER
    {22, nullptr},  // D_STORAGE
    {23, nullptr},  // D_INDEX_STATE_ROWID
    {24, nullptr},  // D_INDEX_DELETED_AT
};
static const DbtuneKeywordParam kDataDictionaryParams[] = {
    {8, nullptr},    // B_STORAGE
    {9, nullptr},    // B_INDEX_ROWID
    {11, nullptr},   // B_INDEX_USER
    {148, nullptr},  // STATES_TABLE
    {149, nullptr},  // STATES_INDEX
    {146, nullptr},  // STATE_LINEAGES_TABLE
    {147, nullptr},  // STATE_LINEAGES_INDEX
    {150, nullptr},  // VERSIONS_TABLE
    {151, nullptr},  // VERSIONS_INDEX
    {152, nullptr},  // MVTABLES_MODIFIED_TABLE
    {153, nullptr},  // MVTABLES_MODIFIED_INDEX
    {140, nullptr},  // XML_INDEX_TAGS_TABLE
    {141, nullptr},  // XML_INDEX_TAGS_INDEX
    {26, nullptr},   // ATTRIBUTE_BINARY
};
// Three keywords use this list: TOPOLOGY_DEFAULTS takes all 20 rows, while
// TOPOLOGY_DEFAULTS::DIRTYAREAS and TERRAIN_DEFAULTS::EMBEDDED take the first 19. UI_TOPOLOGY_TEXT
// must therefore stay last, and a row added before it changes all three and needs their counts
// raised.
static const DbtuneKeywordParam kTopologyParams[] = {
    {0, nullptr},    // F_STORAGE
    {1, nullptr},    // F_INDEX_AREA
    {2, nullptr},    // F_INDEX_LEN
    {3, nullptr},    // F_INDEX_FID
    {5, nullptr},    // S_STORAGE
    {6, nullptr},    // S_INDEX_ALL
    {7, nullptr},    // S_INDEX_SP_FID
    {8, nullptr},    // B_STORAGE
    {9, nullptr},    // B_INDEX_ROWID
    {10, nullptr},   // B_INDEX_SHAPE
    {11, nullptr},   // B_INDEX_USER
    {15, nullptr},   // A_STORAGE
    {16, nullptr},   // A_INDEX_ROWID
    {18, nullptr},   // A_INDEX_STATEID
    {17, nullptr},   // A_INDEX_SHAPE
    {19, nullptr},   // A_INDEX_USER
    {22, nullptr},   // D_STORAGE
    {24, nullptr},   // D_INDEX_DELETED_AT
    {23, nullptr},   // D_INDEX_STATE_ROWID
    {110, nullptr},  // UI_TOPOLOGY_TEXT
};
// These texts are the catalogue defaults without DISABLE STORAGE IN ROW. Oracle then applies its
// own default, which lets small LOB values stay inside the table row.
static const DbtuneKeywordParam kZULGazetteerParams[] = {
    {129, "NOCACHE NOLOGGING CHUNK 4K PCTVERSION 5"},  // XML_DOC_LOB_STORAGE
    {130, "NOCACHE NOLOGGING CHUNK 4K PCTVERSION 5"},  // XML_DOC_VAL_LOB_STORAGE
};
// The first 19 rows match kTopologyParams in ids and order, which is why
// TERRAIN_DEFAULTS::EMBEDDED can borrow that list. A change to one of them here does not reach the
// embedded keyword.
static const DbtuneKeywordParam kTerrainsParams[] = {
    {0, nullptr},    // F_STORAGE
    {1, nullptr},    // F_INDEX_AREA
    {2, nullptr},    // F_INDEX_LEN
    {3, nullptr},    // F_INDEX_FID
    {5, nullptr},    // S_STORAGE
    {6, nullptr},    // S_INDEX_ALL
    {7, nullptr},    // S_INDEX_SP_FID
    {8, nullptr},    // B_STORAGE
    {9, nullptr},    // B_INDEX_ROWID
    {10, nullptr},   // B_INDEX_SHAPE
    {11, nullptr},   // B_INDEX_USER
    {15, nullptr},   // A_STORAGE
    {16, nullptr},   // A_INDEX_ROWID
    {18, nullptr},   // A_INDEX_STATEID
    {17, nullptr},   // A_INDEX_SHAPE
    {19, nullptr},   // A_INDEX_USER
    {22, nullptr},   // D_STORAGE
    {24, nullptr},   // D_INDEX_DELETED_AT
    {23, nullptr},   // D_INDEX_STATE_ROWID
    {198, nullptr},  // UI_TERRAIN_TEXT
};
// RDT_STORAGE asks for INITRANS 8 where the catalogue has 4, and both geometry and raster storage
// are set to Oracle Spatial types.
static const DbtuneKeywordParam kSdoGeorasterParams[] = {
    {26, "BLOB"},                                                // ATTRIBUTE_BINARY
    {107, "Any general comment for SDO_GEORASTER keyword"},      // COMMENT
    {25, "SDO_GEOMETRY"},                                        // GEOMETRY_STORAGE
    {121, "SDO_GEORASTER"},                                      // RASTER_STORAGE
    {123, "PCTFREE 0 INITRANS 4 NOLOGGING "},                    // RDT_INDEX_COMPOSITE
    {122, "PCTFREE 0 INITRANS 8"},                               // RDT_STORAGE
    {108, "User Interface text description for SDO_GEORASTER"},  // UI_TEXT
};
// The middle number is how many rows of the list belong to the keyword. It may be smaller than the
// list, as with the two entries of 19 over the 20 rows of kTopologyParams, but must never be
// larger, since nothing else marks the end of a list.
const DbtuneBuiltinKeyword kDbtuneDefaultKeywords[DBTUNE_BUILTIN_KEYWORD_COUNT] = {
    {"DEFAULTS", 50, kDefaultsParams},
    {"SDO_GEOMETRY", 4, kSdoGeometryParams},
    {"QELLOB", 4, kQelLobParams},
    {"WKB_GEOMETRY", 2, kWkbGeometryParams},
    {"LOGFILE_DEFAULTS", 8, kLogfileDefaultsParams},
    {"NETWORK_DEFAULTS", 22, kNetworkParams},
    {"NETWORK_DEFAULTS::DESC", 10, kNetworkdescParams},
    {"NETWORK_DEFAULTS::NETWORK", 10, kNetworkdescParams},
    {"DATA_DICTIONARY", 14, kDataDictionaryParams},
    {"TOPOLOGY_DEFAULTS", 20, kTopologyParams},
    {"TOPOLOGY_DEFAULTS::DIRTYAREAS", 19, kTopologyParams},
    {"ZUL_GAZETTEER", 2, kZULGazetteerParams},
    {"TERRAIN_DEFAULTS", 20, kTerrainsParams},
    {"TERRAIN_DEFAULTS::EMBEDDED", 19, kTopologyParams},
    {"SDO_GEORASTER", 7, kSdoGeorasterParams},
};

namespace {

// Shared by all callers and never allocated, so it must not be freed.
SE_WCHAR g_empty_text[1];  // the empty answer of db_get_dbtune_str_param

// Ownership follows kind: number entries own nothing and are left alone. On a newly calloc'ed
// block the text pointers are null, so the calls to free do nothing. Setting the pointers to null
// afterwards lets the function run again on the same entry, as happens when a record is refilled
// and later released.
void S_free_entry_texts(DBTUNE_PARAM_INFO *p) {
  if (p->kind != DBTUNE_KIND_STRING) return;
  free(p->value.text);
  free(p->default_value.text);
  p->value.text = nullptr;
  p->default_value.text = nullptr;
}

// Prepares an existing block for refilling. The default texts of string entries are kept here and
// freed by S_fill_from_catalogue, so this function alone does not leave a usable record.
void S_reset_entries(DBTUNE_PARAM_INFO *params) {
  for (int i = 0; i < DBTUNE_PARAM_COUNT; i++) {
    DBTUNE_PARAM_INFO *p = &params[i];
    if (p->kind == DBTUNE_KIND_STRING) {
      free(p->value.text);
      p->value.text = nullptr;
    } else {
      // After the last sort this slot may hold a number where the refill puts a string entry, and
      // an entry with an empty default gets no new text pointer. Clearing both numbers keeps old
      // number bits from being read as a pointer if the two members share storage.
      p->value.number = 0;
      p->default_value.number = 0;
    }
    // S_fill_from_catalogue does not touch the flags. A reused block depends on these two lines
    // and a new block on calloc for the state in which S_chosen answers with the defaults.
    p->value_set = 0;
    p->default_set = 0;
  }
}

// Copies at most DBTUNE_NAME_UNITS - 1 characters, so the terminating zero always fits; a longer
// name would be cut. The cast to unsigned char prevents a byte above 127 from being sign-extended
// into a different unit.
void S_set_name(DBTUNE_PARAM_INFO *p, const char *name) {
  size_t i = 0;
  for (; name[i] && i + 1 < DBTUNE_NAME_UNITS; i++)
    p->name[i] = static_cast<unsigned char>(name[i]);
  p->name[i] = 0;
}

// Fills the entries from the catalogue in catalogue order (string entries
// first, then numbers). The entries may hold texts of an earlier record in
// any order; every entry's texts are freed or reused before refilling.
int S_fill_from_catalogue(DBTUNE_PARAM_INFO *params) {
  // This pass must finish before any entry is rewritten. S_free_entry_texts decides by the old
  // kind, and after a sort the old entry at position i is usually not the one about to be written
  // there. Changing kind first could leak texts or free something that is not a text.
  for (int i = 0; i < DBTUNE_PARAM_COUNT; i++) S_free_entry_texts(&params[i]);
  for (int i = 0; i < DBTUNE_STRING_PARAM_COUNT; i++) {
    const DbtuneStringParam &c = kDbtuneStringValues[i];
    DBTUNE_PARAM_INFO *p = &params[i];
    S_set_name(p, c.name);
    p->param_id = c.id;
    p->kind = DBTUNE_KIND_STRING;
    p->obsolete = c.obsolete;
    // An empty default is kept as a null pointer instead of an allocated empty string, as for
    // SDO_INDEX_SHAPE. db_get_dbtune_str_param turns the null into an empty text for its callers.
    if (c.default_text[0]) {
      p->default_value.text = S_wdup_ascii(c.default_text);
      if (!p->default_value.text) return SE_OUT_OF_MEMORY;
    }
  }
  for (int i = 0; i < DBTUNE_NUM_PARAM_COUNT; i++) {
    const DbtuneNumParam &c = kDbtuneNumValues[i];
    // Numbers follow the strings, so the two loops together write each of the DBTUNE_PARAM_COUNT
    // entries once. This order lasts only until S_init_dbtune sorts the block.
    DBTUNE_PARAM_INFO *p = &params[DBTUNE_STRING_PARAM_COUNT + i];
    S_set_name(p, c.name);
    p->param_id = c.id;
    p->kind = DBTUNE_KIND_NUMBER;
    p->obsolete = c.obsolete;
    p->value.number = 0;
    p->default_value.number = c.default_value;
  }
  return SE_SUCCESS;
}

// The chosen value of an entry: the keyword's own, else the default.
const DBTUNE_VALUE &S_chosen(const DBTUNE_KEYWORD_INFO *record, int32_t id) {
  // There is no range check: id must be a catalogue id, 0 to 198, and the record must have been
  // built by S_init_dbtune. The caller must also read the member that fits the parameter's kind.
  const DBTUNE_PARAM_INFO &p = record->params[record->param_index[id]];
  // The flag decides, not the content. A keyword that stored an empty string has value_set 1, so
  // its empty text wins over a non-empty default.
  return p.value_set ? p.value : p.default_value;
}

// Converting a double outside the range of int32_t is undefined in C++, so the limits are tested
// first: 3e9 gives 2147483647 and -3e9 gives -2147483648. NaN needs its own test because every
// ordered comparison with it is false; it gives 2147483647 too. Inside the range -1.9 becomes -1.
int32_t S_to_int32(double v) {
  if (std::isnan(v) || v >= 2147483648.0) return 2147483647;
  if (v < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);  // truncation toward zero
}

// Going through db_get_dbtune_str_param means that a parameter without text arrives as an empty
// string, never as a null source pointer.
void S_copy_str_param(const DBTUNE_KEYWORD_INFO *record, int32_t id, SE_WCHAR *dst, size_t units) {
  db_wcopy(dst, units, db_get_dbtune_str_param(record, id));
}

}  // namespace

// The caller owns the copy. It has to come from malloc, because record texts are later released
// with free and resized with realloc. Null means that no memory was left.
SE_WCHAR *S_wdup_ascii(const char *text) {
  size_t n = strlen(text);
  SE_WCHAR *out = static_cast<SE_WCHAR *>(malloc((n + 1) * sizeof(SE_WCHAR)));
  if (!out) return nullptr;
  // The bound i <= n copies the terminating zero as well.
  for (size_t i = 0; i <= n; i++) out[i] = static_cast<unsigned char>(text[i]);
  return out;
}

std::u16string S_dbtune_upper(DB_ConnectionRecord *conn, const SE_WCHAR *text) {
  // The buffer starts as zeros and is one unit longer than the size given to the two calls below,
  // so its last unit stays zero and the conversion to std::u16string always finds an end.
  SE_WCHAR buf[DBTUNE_NAME_UNITS + 1] = {};
  db_wcopy(buf, DBTUNE_NAME_UNITS, text);
  UPPERCASE(conn, buf, DBTUNE_NAME_UNITS);
  return buf;
}

// Replaces an owned text; a null *slot is accepted, since realloc then allocates. The new text
// must not be null and must not point into *slot, because realloc may move or release that block
// before the copy.
int S_wassign(SE_WCHAR **slot, const SE_WCHAR *text) {
  size_t n = SES_wstrlen(text);
  SE_WCHAR *grown = static_cast<SE_WCHAR *>(realloc(*slot, (n + 1) * sizeof(SE_WCHAR)));
  // When realloc fails the old block is still valid, and *slot has not been changed, so the entry
  // keeps its former text and still owns it.
  if (!grown) return SE_OUT_OF_MEMORY;
  memcpy(grown, text, (n + 1) * sizeof(SE_WCHAR));
  *slot = grown;
  return SE_SUCCESS;
}

// Comparing the first unit directly settles most pairs without the call. S_find_dbtune_param
// searches with SES_wstrcasecmp alone, and the two orders agree only because every catalogue name
// starts with a capital letter. A name starting in lower case would be sorted where the search
// does not look.
extern "C" int S_dbtune_comp(const void *a, const void *b) {
  const DBTUNE_PARAM_INFO *x = static_cast<const DBTUNE_PARAM_INFO *>(a);
  const DBTUNE_PARAM_INFO *y = static_cast<const DBTUNE_PARAM_INFO *>(b);
  if (x->name[0] != y->name[0]) return x->name[0] < y->name[0] ? -1 : 1;
  return SES_wstrcasecmp(x->name, y->name);
}

// Builds a record, or brings an existing one back to the catalogue defaults while reusing its two
// blocks. After a failure the caller still owns whatever the pointers hold, and the record must
// not be read until a later call succeeds, since its entries may be half filled and unsorted.
int S_init_dbtune(DBTUNE_PARAM_INFO **params, int32_t **param_index) {
  if (*params) {
    S_reset_entries(*params);
  } else {
    *params =
        static_cast<DBTUNE_PARAM_INFO *>(calloc(DBTUNE_PARAM_COUNT, sizeof(DBTUNE_PARAM_INFO)));
    if (!*params) return SE_OUT_OF_MEMORY;
  }
  if (!*param_index) {
    *param_index = static_cast<int32_t *>(calloc(DBTUNE_PARAM_INDEX_COUNT, sizeof(int32_t)));
    if (!*param_index) return SE_OUT_OF_MEMORY;
  }
  int rc = S_fill_from_catalogue(*params);
  if (rc != SE_SUCCESS) return rc;
  // The sort has to come between filling and indexing: the fill works by catalogue position, while
  // param_index must hold the final positions. If, say, id 54 ends at position k, then
  // param_index[54] is k, and S_chosen reaches the entry without a search.
  qsort(*params, DBTUNE_PARAM_COUNT, sizeof(DBTUNE_PARAM_INFO), S_dbtune_comp);
  for (int k = 0; k < DBTUNE_PARAM_COUNT; k++) (*param_index)[(*params)[k].param_id] = k;
  return SE_SUCCESS;
}

// A binary search that relies on the order made by S_init_dbtune; changing a name in place or
// searching an unsorted block would miss entries. With 199 entries the first probe is 99 and the
// second 49 or 149, so at most 8 names are compared.
DBTUNE_PARAM_INFO *S_find_dbtune_param(DBTUNE_PARAM_INFO *params, const SE_WCHAR *name) {
  if (!params || !name) return nullptr;
  int low = 0, high = DBTUNE_PARAM_COUNT - 1;
  while (low <= high) {
    int probe = (low + high) / 2;
    int cmp = SES_wstrcasecmp(name, params[probe].name);
    if (cmp == 0) return &params[probe];
    if (cmp > 0)
      low = probe + 1;
    else
      high = probe - 1;
  }
  return nullptr;
}

// Compares whole names without regard to case, so "network_defaults::desc" finds its own entry and
// not NETWORK_DEFAULTS. The result points into the static catalogue and must not be freed.
const DbtuneBuiltinKeyword *S_builtin_keyword(const SE_WCHAR *name) {
  if (!name) return nullptr;
  for (const DbtuneBuiltinKeyword &k : kDbtuneDefaultKeywords) {
    std::u16string wide = db_wformat("%s", k.name);
    if (SES_wstrcasecmp(name, wide.c_str()) == 0) return &k;
  }
  return nullptr;
}

namespace {

void S_fill_unknown(SE_DBTUNE_ERROR_INFO *error, const SE_WCHAR *keyword, const SE_WCHAR *param,
                    const SE_WCHAR *config) {
  // Error details are optional: a caller that passes null still gets the status from
  // S_set_config_str.
  if (!error) return;
  db_wcopy(error->keyword, DBTUNE_NAME_UNITS, keyword);
  db_wcopy(error->parameter_name, DBTUNE_NAME_UNITS, param);
  db_wcopy(error->config_string, DBTUNE_CONFIG_STRING_UNITS, config ? config : u"");
}

// A number from the first digit, "-" or "." on; false when there is none
// or it does not parse (the parameter then keeps its value).
bool S_parse_number(const SE_WCHAR *text, double *out) {
  // Everything before the first possible number character is skipped: in "about -12" the scan
  // starts at "-12", and "+5" is read from the 5. A lone "-" or "." gets as far as the scan but
  // does not convert, so the result is false.
  const SE_WCHAR *p = text;
  while (*p && !((*p >= u'0' && *p <= u'9') || *p == u'-' || *p == u'.')) p++;
  if (!*p) return false;
  return SES_wsscanf(p, "%lf", out) == 1;
}

}  // namespace

// Stores one setting in a built record, either as the keyword's own value or, with is_default, as
// the new fallback. A null name is accepted and changes nothing. An unknown name is reported
// through error. A numeric text that does not parse also returns success, so the status alone does
// not show that a value was stored.
int S_set_config_str(int is_default, const SE_WCHAR *keyword, const SE_WCHAR *param_name,
                     const SE_WCHAR *config, DBTUNE_PARAM_INFO *params,
                     SE_DBTUNE_ERROR_INFO *error) {
  if (!param_name) return SE_SUCCESS;
  DBTUNE_PARAM_INFO *p = S_find_dbtune_param(params, param_name);
  if (!p) {
    S_fill_unknown(error, keyword, param_name, config);
    return SE_DBTUNE_UNKNOWN_PARAMETER;
  }
  // Null and empty settings are treated alike. A string parameter then stores an owned empty text
  // and counts as set; a numeric one finds no number and stays unset.
  const SE_WCHAR *text = config && config[0] ? config : u"";
  // Both references are chosen together so that value and flag cannot drift apart. S_chosen looks
  // only at value_set, so a new default takes effect at once for every parameter without a value
  // of its own.
  DBTUNE_VALUE &slot = is_default ? p->default_value : p->value;
  int32_t &flag = is_default ? p->default_set : p->value_set;
  if (p->kind == DBTUNE_KIND_STRING) {
    // The flag is raised only after the text is in place; when memory runs out the entry keeps its
    // old text and old flag.
    if (S_wassign(&slot.text, text) != SE_SUCCESS) return SE_OUT_OF_MEMORY;
    flag = 1;
    return SE_SUCCESS;
  }
  double number = 0;
  if (!S_parse_number(text, &number)) return SE_SUCCESS;
  slot.number = number;
  flag = 1;
  return SE_SUCCESS;
}

// ---- Exported operations -----------------------------------------------------

extern "C" const SE_WCHAR *db_get_dbtune_str_param(const DBTUNE_KEYWORD_INFO *record,
                                                   int32_t id) try {
  // The returned text still belongs to the record. It is valid until the parameter is stored again
  // or the record is reset or freed, so a caller that needs it longer must copy it. The id must
  // name a string parameter.
  const SE_WCHAR *text = S_chosen(record, id).text;
  if (text) return text;
  // The buffer is writable, so its first unit is set to zero again before each use as an answer.
  g_empty_text[0] = 0;
  return g_empty_text;
} catch (...) {
  // These functions have C linkage, so an exception must end here and not pass into a C caller.
  db_entry_failed(__func__, SE_FAILURE);
  return g_empty_text;  // never null
}

extern "C" int32_t db_get_dbtune_int_param(const DBTUNE_KEYWORD_INFO *record, int32_t id) try {
  // A parameter that was never set answers with its catalogue default, so SDO_LEVEL gives -1 and
  // SDO_SRID gives 0.
  return S_to_int32(S_chosen(record, id).number);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

extern "C" int16_t db_get_dbtune_short_param(const DBTUNE_KEYWORD_INFO *record, int32_t id) try {
  // Keeps the low 16 bits and does not clamp: 70000 becomes 4464 and 40000 becomes -25536, while
  // -1 stays -1. A number too large for 32 bits is first limited to 2147483647 and so ends as -1.
  return static_cast<int16_t>(static_cast<uint16_t>(db_get_dbtune_int_param(record, id) & 0xFFFF));
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

extern "C" double db_get_dbtune_float_param(const DBTUNE_KEYWORD_INFO *record, int32_t id) try {
  return S_chosen(record, id).number;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

extern "C" int db_get_dbtune_bool_param(const DBTUNE_KEYWORD_INFO *record, int32_t id) try {
  const SE_WCHAR *text = S_chosen(record, id).text;
  // Only the first four characters count, in any case: "TRUE" and "true" give 1, and so does a
  // longer text that begins with them. Anything else gives 0, including "YES", the default of
  // XMLDB_INDEX_TAG, so this accessor suits only parameters written as TRUE or FALSE.
  return text && SES_wstrlen(text) >= 4 && SES_wstrncasecmp(text, u"true", 4) == 0 ? 1 : 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_get_sdo_layer_config(const DBTUNE_KEYWORD_INFO *record,
                                       DB_SDO_LAYER_CONFIG *sdo) try {
  // Only the two pointers are tested; the record must already be built, because the reads below go
  // straight through param_index.
  if (!record || !sdo) return SE_INVALID_PARAM_VALUE;
  // One row per dimension, in the order name, lower bound, upper bound, tolerance. The first
  // column holds string ids and the other three numeric ids, which is why the loop reads them with
  // different accessors.
  static const int32_t kDimIds[4][4] = {
      {37, 38, 39, 40}, {41, 42, 43, 44}, {45, 46, 47, 48}, {49, 50, 51, 52}};
  for (int d = 0; d < 4; d++) {
    S_copy_str_param(record, kDimIds[d][0], sdo->dims[d].name, 64);
    sdo->dims[d].lower = db_get_dbtune_float_param(record, kDimIds[d][1]);
    sdo->dims[d].upper = db_get_dbtune_float_param(record, kDimIds[d][2]);
    sdo->dims[d].tolerance = db_get_dbtune_float_param(record, kDimIds[d][3]);
  }
  sdo->ordinate_count = db_get_dbtune_int_param(record, 53);
  sdo->srid = db_get_dbtune_int_param(record, 54);
  S_copy_str_param(record, 55, sdo->index_name, 32);
  // The order must follow the ids 56 to 62, because the loop pairs them by position: i = 0 reads
  // SDO_LEVEL (56) into level, i = 4 reads SDO_NUMTILES (60) into num_tiles, and i = 6 reads
  // SDO_COMMIT_INTERVAL (62) into commit_interval.
  int32_t *levels[7] = {&sdo->level,     &sdo->grid_level1, &sdo->grid_level2,    &sdo->grid_level3,
                        &sdo->num_tiles, &sdo->max_level,   &sdo->commit_interval};
  for (int i = 0; i < 7; i++) *levels[i] = db_get_dbtune_int_param(record, 56 + i);
  S_copy_str_param(record, 29, sdo->index_params, 8001);
  S_copy_str_param(record, 30, sdo->adds_index_params, 8001);
  // Without its own SDO_A_INDEX_SHAPE the adds table takes over the SDO_INDEX_SHAPE text. Both
  // have empty defaults, so the result can still be empty.
  if (!sdo->adds_index_params[0]) S_copy_str_param(record, 29, sdo->adds_index_params, 8001);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Releases the entries and their texts but not the matching param_index, which
// db_dbtune_config_free handles. The texts go first, since their pointers live in the block. The
// caller's pointer becomes null, so a second call does nothing.
extern "C" void db_dbtune_free(DBTUNE_PARAM_INFO **params) try {
  if (!params || !*params) return;
  for (int i = 0; i < DBTUNE_PARAM_COUNT; i++) S_free_entry_texts(&(*params)[i]);
  free(*params);
  *params = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_dbtune_config_free(DB_ConnectionRecord *conn) try {
  if (!conn) return;
  DBTUNE_KEYWORD_INFO *records[3] = {&conn->layer_config, &conn->logfile_config,
                                     &conn->raster_config};
  // A record that was never built needs no special case, as null pointers pass through both calls.
  // With both pointers null afterwards, S_init_dbtune would allocate anew.
  for (DBTUNE_KEYWORD_INFO *r : records) {
    db_dbtune_free(&r->params);
    free(r->param_index);
    r->param_index = nullptr;
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Lists the names of the current parameters in catalogue order, strings before numbers, not in the
// sorted order of a record. The caller owns the array and each name in it. If memory runs out part
// way, *names and *count describe the names copied so far, and the caller must still release them.
extern "C" int DB_dbtune_get_parameters(DB_ConnectionRecord *, SE_WCHAR ***names,
                                        int32_t *count) try {
  if (!names || !count) return SE_INVALID_POINTER;
  *count = 0;
  *names = static_cast<SE_WCHAR **>(calloc(DBTUNE_PARAM_COUNT, sizeof(SE_WCHAR *)));
  // The array has room for all parameters although obsolete ones are left out, so the places from
  // *count on stay null.
  if (!*names) return SE_OUT_OF_MEMORY;
  auto add = [&](const char *name, int32_t obsolete) {
    // A skipped parameter counts as success; false is kept for a failed copy, which ends the
    // listing.
    if (obsolete) return true;
    SE_WCHAR *copy = S_wdup_ascii(name);
    if (!copy) return false;
    (*names)[(*count)++] = copy;
    return true;
  };
  for (const DbtuneStringParam &p : kDbtuneStringValues)
    if (!add(p.name, p.obsolete)) return SE_OUT_OF_MEMORY;
  for (const DbtuneNumParam &p : kDbtuneNumValues)
    if (!add(p.name, p.obsolete)) return SE_OUT_OF_MEMORY;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
