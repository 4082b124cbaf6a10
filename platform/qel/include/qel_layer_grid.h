/* qel_layer_grid.h -- the host's grid-size advisor: envelopes of a layer's
 * shapes handed in one by one, up to three grid sizes for its grid spatial
 * index proposed from them; and the host's record of the statistics of a
 * grid spatial index.
 *
 * The proposal: the first grid size is three times the median of the
 * shapes' larger envelope sides (at least one system unit, in layer
 * units); when more than one shape in twenty would still span more than
 * four cells of it, a second size ten times the first, and a third ten
 * times that on the same rule. No envelope: all three 0.
 *
 * Also the spatial-index kind of a layer's grid sizes and the check of
 * the index parameters of a spatial type's layer.
 */
#ifndef QEL_LAYER_GRID_H
#define QEL_LAYER_GRID_H

#include <stdint.h>

#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct KvrCoordRefRecord;
typedef struct SE_LayerGrid SE_LayerGrid;

/* A new advisor for the reference's xy units; 0, SE_OUT_OF_CLMEM (-999,
 * qel_feature.h) without memory, -65 for a null argument. */
int SES_LayerGrid_create_from_coordref(const struct KvrCoordRefRecord *coordref,
                                       SE_LayerGrid **grid);
/* One shape's envelope in layer units; an inverted one is ignored. 0,
 * SE_OUT_OF_CLMEM, -65. */
int SES_LayerGrid_apply_envelope(SE_LayerGrid *grid, double minx, double miny, double maxx,
                                 double maxy);
/* The proposed sizes (layer units, 0 for no level); 0 or -65. */
int SES_LayerGrid_get_grid_sizes(SE_LayerGrid *grid, double *grid1, double *grid2, double *grid3);
void SES_LayerGrid_free(SE_LayerGrid *grid);

/* The spatial-index kind a layer's three grid sizes name, with its three
 * parameters (the sizes as they are): 1 a grid index (a positive first
 * size), 0 none given (0), -1 none (-1), -2 an index the spatial type
 * builds (-2), -7 none (-7); any other first size, or one that is not a
 * finite number, names no kind (-3). 0, or -65 for a null output. */
int SES_layerinfo_get_spatial_index(double gsize1, double gsize2, double gsize3, int32_t *kind,
                                    double *p1, double *p2, double *p3);

/* The spatial-index parameters of a layer kept in a spatial type, by the
 * index kind its grid sizes name (0 none given, -1 none, -2 an index the
 * type builds) and the three sizes p1, p2, p3: p1 is the kind's marker,
 * p2 and p3 are finite and not negative, both 0 unless the type builds
 * the index; a coordinate reference, when given, has positive xy units.
 * 0, or -318 for any other kind or parameter. */
int SES_verify_spatial_index_parameters(int32_t kind, double p1, double p2, double p3,
                                        const struct KvrCoordRefRecord *coordref);

/* Counters of one grid level in SE_SpatialIndexStats. */
enum {
  SE_SPX_FEATURES = 0,      /* features, counted at their base row */
  SE_SPX_ROWS,              /* rows */
  SE_SPX_SPAN_1_TO_4,       /* features spanning 1 to 4 cells */
  SE_SPX_SPAN_5_PLUS,       /* 5 or more cells */
  SE_SPX_SPAN_OVER_10,      /* more than 10 */
  SE_SPX_SPAN_OVER_25,      /* more than 25 */
  SE_SPX_SPAN_OVER_50,      /* more than 50 */
  SE_SPX_SPAN_OVER_100,     /* more than 100 */
  SE_SPX_SPAN_OVER_250,     /* more than 250 */
  SE_SPX_SPAN_OVER_500,     /* more than 500 */
  SE_SPX_MAX_ROWS_PER_CELL, /* largest number of rows in one cell */
  SE_SPX_CELLS,             /* distinct cells */
  SE_SPX_SPAN_1,            /* exactly one cell */
  SE_SPX_COUNTERS
};

typedef struct SE_SpatialIndexStats {
  SE_WCHAR table_name[226];
  SE_WCHAR column_name[32];
  int32_t grid_levels;
  int32_t level[3][SE_SPX_COUNTERS];
} SE_SpatialIndexStats;

#ifdef __cplusplus
}
#endif

#endif /* QEL_LAYER_GRID_H */
