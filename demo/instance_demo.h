// The instance part of the demonstration (instance_demo.cpp).
#pragma once

#include <string>

#include "db_connection.h"
#include "qel_log.h"

// UTF-8 of a UTF-16 text, for printing.
std::string demo_utf8(const char16_t *s);

// Opens the instance QEL as its owner, printing a failure; null then.
DB_ConnectionRecord *demo_open_as_owner(const std::u16string &owner_pw, SE_ERRLOG log);

// Makes the main instance's owner QEL and a user through the SYS
// connection; false on a failure.
bool make_instance_users(DB_ConnectionRecord *sys);
// Opens and closes the installed instance as the user, printing what it
// found; false on a failure.
bool run_instance_demo(DB_ConnectionRecord *sys);

// The shared-state part (shared_state_demo.cpp): the instance's master
// record, two server connections of DEMO_USER, a layer lock taken in one
// and refused in the other; false on a failure.
bool run_shared_state_demo(const std::u16string &owner_pw, const std::u16string &user_pw,
                           SE_ERRLOG log);

// The layers part (layers_demo.cpp): two tables, a binary and an
// SDO_GEOMETRY layer with their tables and metadata, the layer list and one
// cached layer record; false on a failure.
bool run_layers_demo(const std::u16string &owner_pw, SE_ERRLOG log);

// The shapes part (shapes_demo.cpp): as the owner QEL, a binary layer, an
// SDO_GEOMETRY layer and an ST_GEOMETRY layer each get a point, a line and
// a polygon with a hole, read back and printed with area and envelope;
// false on a failure.
bool run_shapes_demo(const std::u16string &owner_pw, SE_ERRLOG log);
// Prints one shape as read: its entity, point count, area, length and
// envelope in the layer's coordinates (the shape takes the layer's
// reference).
struct COMPRESSED_FEATURE;
struct SE_LayerRecord;
void demo_print_shape(const char *kind, COMPRESSED_FEATURE *f, SE_LayerRecord *l);

// The query part (query_demo.cpp): as the owner QEL, query streams over the
// shapes part's layers: an attribute query with a where clause and ORDER
// BY, a parameter query executed with two values, the rows printed, and the
// binary, SDO_GEOMETRY and ST_GEOMETRY layers' shapes fetched with their
// rows and printed with area and envelope; false on a failure.
bool run_query_demo(const std::u16string &owner_pw, SE_ERRLOG log);

// The search part (search_demo.cpp): as the owner QEL, 10,000 generated
// features written through array-insert streams into a binary and an
// SDO_GEOMETRY layer, and a window search on each with its count and first
// features (ids and envelopes) printed; false on a failure.
bool run_search_demo(const std::u16string &owner_pw, SE_ERRLOG log);

// The versioning part (versioning_demo.cpp): as DEMO_USER a versioned table,
// a version on a new edit state, edits in that state, and the table's rows
// counted as seen from DEFAULT and from the version; false on a failure.
bool run_versioning_demo(const std::u16string &user_pw, SE_ERRLOG log);

// Helpers the parts share (instance_demo.cpp).
#include "qel_feature.h"
// A zeroed compressed feature that frees what it holds.
struct DemoFeature : COMPRESSED_FEATURE {
  DemoFeature() : COMPRESSED_FEATURE{} {}
  ~DemoFeature() { SES_comp_feature_free(this); }
  DemoFeature(const DemoFeature &) = delete;
};
// The decimal text of v.
std::u16string demo_number(long v);
// Runs one statement and commits, printing a failure; false then.
bool demo_run(DB_ConnectionRecord *conn, const std::u16string &sql);
