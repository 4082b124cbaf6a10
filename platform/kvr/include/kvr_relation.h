/* kvr_relation.h -- spatial relations between shapes: the envelope test and
 * the shape test of a search filter, and relation patterns (DE-9IM).
 *
 * A search filter is prepared once per filter as a KvrsFilterSpec (the
 * host allocates the array zeroed, sets `shape`, and frees `buffer` with
 * free() when done). The library keeps its per-filter state in `state` and,
 * when it needs memory, in `buffer` (malloc'd); nothing else is kept
 * between calls, so a prepared filter needs no release call of this library.
 *
 * Search methods (A is the filter's shape, B the feature's shape):
 *   0, 1  KVR_SM_ENVP, KVR_SM_ENVP_BY_GRID: the envelopes intersect
 *   2     KVR_SM_INTERSECT: A and B share a point
 *   3     KVR_SM_TOUCH: they meet only on their boundaries
 *   4     KVR_SM_OVERLAP: interiors meet, neither contains the other, same
 *         dimension, and the intersection has that dimension
 *   5     KVR_SM_CROSS: interiors meet in a lower dimension
 *   6     KVR_SM_ANY_INTERACT: as 2; the method asked when only the mask is
 *         wanted (the grid index asks it of each cell)
 *   7     KVR_SM_WITHIN: B lies inside A
 *   8     KVR_SM_CONTAINS: B contains A
 *   9     KVR_SM_EQUAL: A and B are the same point set
 *   10    KVR_SM_DISJOINT: A and B share no point
 *   11    KVR_SM_COVERED_BY: no point of B lies outside A
 *   12    KVR_SM_COVERS: no point of A lies outside B
 *   16    KVR_SM_RELATE: decided by a relation pattern (KvrEvaluateRelation)
 *
 * Mask value: the DE-9IM matrix of (A, B) packed as KVR_MASK_MATRIX | nine
 * 2-bit cells (cell i at bits 2i: 0 'F', 1 '0', 2 '1', 3 '2', row-major
 * II, IB, IE, BI, BB, BE, EI, EB, EE). 0 means "not yet decided" and
 * KVR_MASK_ENVELOPE_TRUE (36992) "decided true by the envelopes"; neither
 * carries a matrix.
 *
 * Not here: shape building (kvr_shape.h).
 */
#ifndef KVR_RELATION_H
#define KVR_RELATION_H

#include <stdint.h>

#include "kvr_shape.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KVR_SM_ENVP 0
#define KVR_SM_ENVP_BY_GRID 1
#define KVR_SM_INTERSECT 2
#define KVR_SM_TOUCH 3
#define KVR_SM_OVERLAP 4
#define KVR_SM_CROSS 5
#define KVR_SM_ANY_INTERACT 6
#define KVR_SM_WITHIN 7
#define KVR_SM_CONTAINS 8
#define KVR_SM_EQUAL 9
#define KVR_SM_DISJOINT 10
#define KVR_SM_COVERED_BY 11
#define KVR_SM_COVERS 12
#define KVR_SM_RELATE 16

/* Answers of KvrsEnvSect. */
#define KVR_ENVSECT_FALSE 0     /* the relation cannot hold */
#define KVR_ENVSECT_UNDECIDED 1 /* the shapes must be compared */
#define KVR_ENVSECT_TRUE 4096   /* the envelopes alone show it holds */

#define KVR_MASK_ENVELOPE_TRUE 36992 /* 0x9080 */
#define KVR_MASK_MATRIX 0x100000     /* the mask carries a matrix */

/* One search filter (80 bytes). */
typedef struct KvrsFilterSpec {
  KvrShapeRecord *shape;   /* the filter's shape, set by the host */
  void *buffer;            /* library memory (malloc'd), freed by the host */
  unsigned char state[64]; /* library state */
} KvrsFilterSpec;

/* Envelope test of method against a record's envelope (system units of
 * the filter shape's reference): KVR_ENVSECT_FALSE, _UNDECIDED, _TRUE, or
 * KVR_NULL_POINTER, KVR_SHAPE_NOT_ACTIVE, KVR_INVALID_METHOD. Touching
 * envelopes intersect. */
int KvrsEnvSect(KvrsFilterSpec *filter, const KvrsIntEnvelope *env, int method);

/* Shape test: 0 when method holds between the filter's shape and feature,
 * KVR_NOT_RELATED when it does not. With mask_flag 1 *mask gets the mask
 * value of the pair (always for KVR_SM_RELATE and KVR_SM_ANY_INTERACT);
 * for KVR_SM_RELATE the answer is 0 and the pattern is evaluated by
 * KvrEvaluateRelation. work is not used (may be NULL). Curves are
 * densified first. Both shapes must share x/y origin and units when both
 * have a reference (KVR_COORDREF_MISMATCH; a record without one, such as
 * a grid cell built in system units, is taken as it is); a nil shape is
 * related to nothing but by KVR_SM_DISJOINT. Other
 * statuses: KVR_NULL_POINTER, KVR_SHAPE_NOT_ACTIVE, KVR_INVALID_METHOD,
 * KVR_GEOMETRY_ENGINE, KVR_OUT_OF_MEMORY. */
int KvrsSrchComp(KvrsFilterSpec *filter, KvrShape feature, int method, int32_t *mask, void *work,
                 int mask_flag);

/* 1 when the mask's matrix matches relation (a nine-character DE-9IM
 * pattern of T F * 0 1 2, case-insensitive), else 0. The entity types are
 * those of A and B and only checked for being known. KVR_NULL_POINTER,
 * KVR_INVALID_RELATION (bad pattern, or a mask without a matrix),
 * KVR_INVALID_ENTITY_TYPE. work is not used. */
int KvrEvaluateRelation(int entity_a, int entity_b, int32_t mask, void *work, const char *relation);

/* The DE-9IM matrix of two shapes as nine characters and a terminator.
 * Statuses as KvrsSrchComp. */
int KvrShapeRelate(KvrShape a, KvrShape b, char matrix[10]);

#ifdef __cplusplus
}
#endif

#endif /* KVR_RELATION_H */
