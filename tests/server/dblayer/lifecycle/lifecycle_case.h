// One case of the life-cycle suite: a geometry storage, a table mode and an
// extra column, the status the case must end with (0, or the refusal a
// combination must give), and the known faults it waits for. Lifecycle
// runs one case through its whole life as a host would, checking the
// library's answers against the model after every step.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db_host_records.h"
#include "db_query.h"
#include "db_state_records.h"
#include "lifecycle_host.h"
#include "lifecycle_model.h"
#include "query_fixture.h"

namespace lifecycle {

enum class Storage { Binary, Lob, Wkb, St, Sdo };
enum class Mode { Plain, Versioned, ArchiveRows, ArchiveTable };
enum class Extra { None, XmlOwn, XmlType, Raster, LongRaw, Anno };

const char *storage_name(Storage s);
const char *mode_name(Mode m);
const char *extra_name(Extra e);

// A check of the life cycle that a case may be known to fail, with the
// fault it waits for: the check is left out, and the case lists it at its
// end (the checks that ran decide whether it passes), until the fault is
// mended elsewhere.
enum class Check {
  Create,            // table, registration, layer and the mode's objects
  Insert,            // array insert of the generated rows
  QueryWhere,        // where clause and ORDER BY
  QueryLog,          // a log file's rows
  QueryLogOrder,     // a log file with ORDER BY in the where text
  QueryKeyset,       // a keyset's rows
  SearchWindow,      // window searches with an attribute condition
  SearchWindowOnly,  // window searches without one
  SearchFilter,      // a shape filter with its window and a where clause
  FilterNoWindow,    // the same filter without window (judged row by row)
  UpdateShape,       // new shapes by where clause
  UpdateAttr,        // attributes by row id
  UpdateExtra,       // the extra column
  Delete,            // by ids and by where
  Versions,          // edits in two states of two versions
  VersionSearch,     // the window and filter searches in a version's state
  Conflict,          // the rows both versions updated (a difference query)
  SaveToBase,        // one version's state saved to the base table
  MakeStateBase,     // the other reconciled into a new state made the base
  DeleteStates,      // the versions' states deleted
  Archive,           // moments and differences; the history table's rows
  HistoryMoments,    // the history table read at each archive pass's moment
  HistoryEnd,        // end of archiving: history rows keep features of their own
  Drop,              // layer deleted, table unregistered
  Leftovers,         // nothing left behind
};
const char *check_name(Check c);

// What the suite compares of a raster's bands (not their ids: a copy of
// a raster has bands of its own).
std::string band_text(int32_t count, const SE_RasterBandRecord *bands);

struct Awaiting {
  Check check;
  const char *fault;  // "issue N: what"
};

struct Case {
  Storage storage;
  Mode mode;
  Extra extra;
  // 0, or the status the combination must be refused with at creation
  // (the case then checks that nothing was left behind).
  int refused = 0;
  std::vector<Awaiting> awaiting = {};
  // 0, or the rows the case inserts at least (more than one array fetch
  // holds, say), whatever the run's --features.
  int features = 0;
};

std::string case_name(const Case &c);
// Every combination, each with its required status and known faults.
std::vector<Case> all_cases();

// The run of one case.
class Lifecycle {
 public:
  Lifecycle(Host &host, const Case &c);
  ~Lifecycle();
  // The whole life; failures are recorded with the test framework. The
  // checks left out for known faults are named in *awaited.
  void run(std::vector<std::string> *awaited);

 private:
  // Steps, each checking the library against the model at its end.
  bool create();
  void insert();
  void query();
  void search();
  void search_rows(const Rows &rows, DB_StateSelect *sel, const std::string &label);
  void update();
  void update_extra();
  void remove();
  void versions();
  void archive();
  void drop();
  void leftovers();

  // Creation steps (lifecycle_create.cpp, lifecycle_modes.cpp).
  bool create_table();
  bool register_table();
  bool create_layer();
  bool create_extra();
  bool register_table(const std::u16string &table, SE_Registration *reg, const char16_t *rowid,
                      const std::vector<SE_COLUMN_DEFW> &columns);
  // A layer of the case's storage on table; a history layer lies on a grid
  // and envelope of its own, and (for the spatial types) its registered
  // shape column is left for the history's first fill to link.
  bool make_layer(const std::u16string &table, SE_Registration *reg, int32_t *layer_id,
                  SE_LayerRecord **layer, bool history = false);
  bool make_raster_column(const std::u16string &table, SE_Registration *reg, int32_t *id);
  bool enable_mode();
  void disable_mode();
  // Whether the raster column's trigger is there as the mode wants it.
  void expect_raster_trigger(bool present, const char *when);
  void drop_table(const std::u16string &table, SE_Registration *reg, int32_t layer_id,
                  SE_LayerRecord **layer, int32_t raster_id,
                  const std::vector<std::u16string> &columns);
  bool ok(int rc, const char *what);
  // The dictionary objects of the data owner (but the connection's own).
  std::string objects();
  // What the connection holds for the tables it served: statements held
  // prepared, edit entries (one per registration it edited), the keyed
  // caches' statements and points-only entries, archive edit records.
  struct Held {
    int32_t statements, edit_entries, spatial, difference, generic, points_only, archive_edits;
  };
  Held held() const;

  // Writes through streams (lifecycle_writes.cpp): rows into the base
  // table (state 0) or a state's adds table; the model of that state
  // takes them.
  // History (lifecycle_archive.cpp): a moment of an archiving table with
  // the model then; the history table made, registered, given the layer
  // and raster column and filled from the base state; an archive pass of
  // a state's edits; the history's open rows against the model; its end.
  void take_moment();
  bool start_history();
  bool make_history_xml_column();
  void drop_xml_column(const std::u16string &qualified_table, const SE_Registration &reg);
  void archive_pass(int64_t state);
  void expect_history_layer();
  void expect_history(const char *when);
  void end_history();
  void drop_history();
  void insert_rows(const std::vector<Row *> &rows, int64_t state);
  // A raster of one band for row r (its id and bands in the row); its
  // tile, the row's bytes, written through stream s.
  void add_raster(Row *r);
  void write_tile(DB_StreamRecord *s, const Row &r);
  DB_StreamRecord *stream(int32_t rows = 20);
  void release(DB_StreamRecord *s);
  Rows &model_for(int64_t state) { return state == 0 ? model_ : states_[state]; }
  void update_in_state(int64_t state, int32_t id, const std::u16string &name, Feature *shape);
  void delete_in_state(int64_t state, int32_t id);
  // The version selection of a state (a difference against another state
  // for the filter types of differences).
  struct Selection;
  std::unique_ptr<Selection> selection(int64_t state, int64_t difference = 0,
                                       int32_t filter = DB_FILTER_STANDARD);

  // Reads (lifecycle_reads.cpp): every column of the rows a description
  // selects, as the options say (a version selection, a log file's ids, a
  // keyset, the moments of a historical query's markers; a window in
  // system units or shape filters make it a spatial search), with the
  // order handed out; the status through *rc.
  struct FetchOptions {
    DB_StateSelect *sel = nullptr;
    const SE_LogFile *log = nullptr;
    SE_KeysetRecord *keyset = nullptr;
    const int64_t *window = nullptr;
    std::vector<SE_FILTERW> *filters = nullptr;
    std::vector<double> moments = {};
    std::vector<int32_t> *order = nullptr;
    const SE_Registration *reg = nullptr; /* the table read; null: the case's table */
  };
  Rows fetch(const querytest::Description &d, const FetchOptions &o, int *rc);
  void expect_rows(const Rows &want, const char *when, DB_StateSelect *sel = nullptr);
  void expect_same(const Rows &want, const Rows &got, const char *when);
  // The nothing-left checks: feature, grid, delta, history, document and
  // raster rows that no live row names.
  void expect_no_orphans(const char *when, bool marked_allowed = false);
  void expect_no_history_orphans(const char *when);
  // A table and the side tables its rows name (ids 0: none).
  struct SideTables {
    std::u16string table;
    int32_t registration_id;
    bool versioned;  // rows in its adds table too
    int32_t layer_id, xml_column_id, raster_column_id;
  };
  void expect_no_orphans_of(const SideTables &t, const char *when, bool marked_allowed);

  // Whether a check waits for a known fault (then it is noted and left out).
  bool awaiting(Check c);
  bool keeps_bytes() const;
  // The query type of a table's current rows (archiving in its own rows: 6).
  int32_t current_rows() const { return c_.mode == Mode::ArchiveRows ? 6 : 0; }
  bool feature_table() const;
  std::u16string qualified() const { return std::u16string(kOwner) + u"." + table_; }
  std::u16string extra_column() const;
  int32_t extra_type() const;
  std::vector<const SE_WCHAR *> column_names(bool with_shape, bool with_extra) const;
  std::vector<SE_COLUMN_DEFW> column_defs(bool with_shape, bool with_extra) const;
  void set_values(Row &r, std::vector<void *> &values, std::vector<int16_t> &ind, Feature *shape,
                  bool with_extra, std::vector<std::u16string> &keep, std::vector<int32_t> &ints,
                  std::vector<double> &reals, void *extra_value);
  ShapeKind kind_of(int32_t i) const;
  int features() const { return std::max(options().features, c_.features); }
  Row new_row(ShapeKind k);

  Host &host_;
  DB_ConnectionRecord *conn_;
  Case c_;
  Generator gen_;
  ShapeRules rules_;
  std::u16string table_;
  SE_Registration reg_{};
  int32_t layer_id_ = 0;
  SE_LayerRecord *layer_ = nullptr;  // the layer cache's
  KvrCoordRef cref_ = nullptr;
  int32_t rastercolumn_id_ = 0;
  int32_t next_raster_ = 1;
  std::map<int32_t, int32_t> band_of_;  // the band of each raster the case made
  int32_t xml_column_id_ = 0;
  // The history table of a history-table case.
  std::u16string history_;
  SE_Registration hreg_{};
  int32_t history_layer_id_ = 0;
  SE_LayerRecord *history_layer_ = nullptr;
  int32_t history_raster_id_ = 0;
  int32_t history_xml_column_id_ = 0;
  bool history_started_ = false;
  int32_t archive_passes_ = 0;
  // Moments of a table that archives in its own rows, or of the archive
  // passes into a history table, with the rows then.
  std::vector<std::pair<double, Rows>> moments_;
  Rows model_;
  std::map<int64_t, Rows> states_;
  int32_t next_id_ = 1;
  std::vector<DB_StreamRecord *> streams_;
  std::string fetch_error_;
  std::vector<std::string> *awaited_ = nullptr;
  std::string objects_before_;
  // What the connection held when the case began; whether earlier cases
  // on the connection were of the case's kinds (Host::first_case_of: the
  // first one prepares the statements a connection keeps for good).
  Held held_before_{};
  bool kind_seen_ = false;
  bool refusal_seen_ = false;
  bool stopped_ = false;  // a step the rest build on was left out
};

}  // namespace lifecycle
