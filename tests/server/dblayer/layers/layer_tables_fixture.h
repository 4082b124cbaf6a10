// The layer-table tests' set-up over the repository fixture: the schema
// also has GEOMETRY_COLUMNS, TABLE_REGISTRY and the layers_util package, a
// reader user holds grants on the business tables, and layers are made
// through the LAYERS writer from records the tests fill.
#pragma once

#include <memory>
#include <string>

#include "db_layers.h"
#include "kvr_coordref.h"
#include "repo_fixture.h"

namespace repotest {

// The user the business tables are granted to.
inline constexpr const char16_t *kReader = u"R_LAYER_READER";

// A layer record owning its coordinate references (text buffers of 1024
// bytes); the reference is a plain projected one unless reset.
struct LayerRecord {
  SE_LayerRecord r{};
  LayerRecord(int32_t id, const std::u16string &owner, const std::u16string &table,
              const std::u16string &column, int32_t eflags);
  ~LayerRecord();
  LayerRecord(const LayerRecord &) = delete;
  LayerRecord &operator=(const LayerRecord &) = delete;
};

class LayerTablesTest : public RepositoryTest {
 protected:
  void SetUp() override;
  // The LAYERS and GEOMETRY_COLUMNS rows of the layer; the writer's status.
  int insert(LayerRecord &layer);
  // A table of one integer column ID made by the library (the name as SQL
  // writes it); DB_table_create's status.
  int make_table(const SE_WCHAR *table);
  // A TABLE_REGISTRY row for a table of the owner.
  void register_table(int32_t id, const std::u16string &table, int32_t object_flags);
  // Count of rows an Oracle query gives.
  int count(const std::u16string &sql);
};

std::u16string S16(int v);

}  // namespace repotest
