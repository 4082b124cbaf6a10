/* qel_feature.h -- the host's compressed shape (COMPRESSED_FEATURE).
 *
 * A COMPRESSED_FEATURE is a shape-library shape record (KvrShapeRecord, its
 * first part, so the record itself is handed to the shape library as a
 * shape) plus the compressed points buffer that the binary and LOB points
 * columns and the ST_GEOMETRY points attribute store byte for byte, and the
 * feature's optional annotation and CAD parts. Compressing turns the shape's
 * points into the buffer; uncompressing turns the buffer back into points.
 *
 * COMPRESSED POINTS BUFFER (a stored format: never change it)
 *
 * Head, 8 bytes:
 *   bytes 0..3  L, the body length, as the host's varLONG (qel_varint.h),
 *               zero-padded to 4 bytes; L < 2^27, so it never reaches byte 4.
 *               The whole buffer is L + 8 bytes.
 *   byte 4      precision: 0 basic (the values are system units of the
 *               layer's basic-precision coordinate reference), 1 high.
 *   byte 5      content bits: 0x01 z values, 0x02 measures, 0x04 point ids,
 *               0x08 curves, 0x10 annotation part, 0x20 CAD part.
 *   bytes 6, 7  0.
 * Body, L bytes (L = 0: a nil shape without parts; an all-zero 8-byte
 * buffer is the empty shape). V = varLONG, W = varINT64 (both zig-zag),
 * D = 8-byte IEEE double little-endian:
 *   V entity, V point count n, V part count p
 *   when n > 0: W minx, W miny, W (maxx - minx), W (maxy - miny)
 *   p x V part start, each as the difference to the previous (the first to 0)
 *   n x (W dx, W dy): each point as the difference to the previous point
 *       (the first to minx, miny)
 *   z bit: W minz, W maxz, n x W dz (the first to minz)
 *   m bit: W minm, W maxm, n x W dm (the first to minm)
 *       z and m are system units; a missing value is KVR_SYSTEM_NAN and the
 *       differences wrap around 2^64
 *   ids bit: n x V point id
 *   curves bit: V c, c x (V start as the difference to the previous start,
 *       V segment type, D v1, D v2, V bits)
 *   annotation bit: V t, t x 2-byte UTF-16 unit little-endian (the text),
 *       D x, D y, D angle, D height, V justification, V symbol, V flags
 *   CAD bit: V k, k bytes of CAD data, 8 zero bytes
 * The differences make neighbouring points a few bytes each.
 *
 * CAD data is either the host's own (its first 32-bit word, little-endian,
 * is SES_CAD_MARKER) or the circular arcs an SDO_GEOMETRY read kept: a
 * little-endian shape buffer with curves. Handed out (SES_get_cad_buffer,
 * SES_get_compressed_anno_cad) it is the buffer's CAD part: V k, then the k
 * bytes, with at least 8 readable bytes after them.
 *
 * Statuses: 0; SE_OUT_OF_CLMEM (-999) when memory runs out in the
 * allocators and compression; SE_INVALID_SHAPE (-31) for a malformed buffer;
 * SE_INVALID_POINTER (-65) for a null argument; shape-library failures
 * mapped by SES_map_shape_error_to_qel.
 *
 * Not here: the shape library's shape operations (kvr_shape.h), the
 * SDO_GEOMETRY and WKB conversions (the geometry subsystem).
 */
#ifndef QEL_FEATURE_H
#define QEL_FEATURE_H

#include <stddef.h>
#include <stdint.h>

#include "kvr_shape.h"
#include "qel_types.h"

#ifndef __cplusplus
#error "qel_feature.h: COMPRESSED_FEATURE extends KvrShapeRecord and needs C++"
#endif

/* Out of memory in the compressed-shape allocators (the host's -999). */
#define SE_OUT_OF_CLMEM -999

/* First word of the host's own CAD data. */
#define SES_CAD_MARKER 0x3A91DBACu /* 982637484 */
/* Marker of a CAD record. */
#define SES_CAD_RECORD_MARKER "CaD"

/* Layer flags (eflags) the compressed shape reads. */
#define SES_EFLAG_HAS_Z 0x10000
#define SES_EFLAG_HAS_M 0x80000
#define SES_EFLAG_ANNO 0x200000
#define SES_EFLAG_CAD 0x400000

/* Head of the points buffer. */
#define SES_COMP_HEAD_SIZE 8
#define SES_COMP_PRECISION_AT 4
#define SES_COMP_CONTENT_AT 5
#define SES_COMP_MAX_BODY ((1 << 27) - 1)

/* Content bits (byte 5). */
#define SES_COMP_Z 0x01
#define SES_COMP_M 0x02
#define SES_COMP_IDS 0x04
#define SES_COMP_CURVES 0x08
#define SES_COMP_ANNO 0x10
#define SES_COMP_CAD 0x20

#define SE_ANNO_TEXT_UNITS 256 /* 255 UTF-16 units and the terminator */

/* The annotation of a feature: its text and placement. */
typedef struct SE_ANNO {
  SE_WCHAR text[SE_ANNO_TEXT_UNITS];
  double x, y;   /* placement point, coordinates */
  double angle;  /* degrees, counter-clockwise from the x axis */
  double height; /* text height, coordinates */
  int32_t justification;
  int32_t symbol;
  int32_t flags;
  int32_t reserved;
} SE_ANNO;

/* The CAD part of a feature. */
typedef struct SE_CAD {
  char marker[4];   /* SES_CAD_RECORD_MARKER */
  int32_t length;   /* bytes of data */
  int32_t capacity; /* bytes allocated at data */
  unsigned char *data;
} SE_CAD;

/* The host's shape: a shape-library record, then the compressed form and
 * the annotation and CAD parts. Allocate it zeroed (or value-initialise it);
 * SES_comp_feature_free releases what it holds, not the record. */
struct COMPRESSED_FEATURE : KvrShapeRecord {
  unsigned char *compressed; /* the points buffer, or NULL */
  int32_t alloc_size;        /* bytes allocated at compressed */
  int32_t reserved;
  SE_ANNO *anno; /* annotation part, or NULL */
  SE_CAD *cad;   /* CAD part, or NULL */
};

/* The host's layer as the compressed shape needs it. */
typedef struct SES_FEATURE_LAYER {
  int32_t eflags;
  KvrCoordRef coordref;           /* the layer's reference */
  KvrCoordRef secondary_coordref; /* its other-precision reference, or NULL */
} SES_FEATURE_LAYER;

extern "C" {

/* -- Buffers (feature_codec.cpp) ---------------------------------------- */

/* L + 8, the bytes of the points buffer at buf (the 4 bytes of L are read;
 * the buffer's length is trusted). -1 when L is malformed or over
 * SES_COMP_MAX_BODY. */
int32_t SES_get_compressed_buffer_size(const unsigned char *buf);
/* The same from at most avail bytes; -1 when the head is malformed or the
 * buffer does not fit in avail. */
int32_t SES_get_compressed_buffer_size_checked(const unsigned char *buf, size_t avail);

/* Encodes the feature's shape (points, parts, z, m, ids, curves) into its
 * points buffer, with the annotation part when eflags has SES_EFLAG_ANNO and
 * the feature an annotation, and the CAD part when eflags has SES_EFLAG_CAD
 * and the feature CAD data. The envelope and ranges are recomputed from the
 * points first. The buffer grows as needed (alloc_size follows). Precision
 * byte: that of the shape's coordinate reference (high without one).
 * 0, SE_OUT_OF_CLMEM, SE_INVALID_SHAPE, or a mapped shape status. */
int SES_feature_compress(COMPRESSED_FEATURE *feature, int32_t eflags);

/* Decodes the points buffer into the feature's shape (entity, points,
 * parts, z, m, ids, curves, envelope and ranges) and restores its
 * annotation and CAD parts from the buffer (a part the buffer lacks is
 * dropped from the record: no annotation, CAD length 0). Values of the buffer's precision
 * are converted to the system units of layer->coordref when the buffer was
 * written for the layer's other-precision reference (secondary_coordref);
 * layer may be NULL (no conversion). mode 1 also gives a shape without a
 * reference the layer's (borrowed); mode 0 leaves the reference to the
 * caller. The length and area flags are cleared. On failure the shape is
 * nil, without annotation or CAD. A head whose padding is not zero or a
 * malformed varint anywhere in the body is SE_INVALID_SHAPE. 0, SE_INVALID_SHAPE, SE_OUT_OF_CLMEM,
 * or a mapped shape status. */
int SES_feature_uncompress(int mode, COMPRESSED_FEATURE *feature, const SES_FEATURE_LAYER *layer);

/* -- Allocation (feature_alloc.cpp) ------------------------------------- */

/* Marks the record a shape (when it is not) and makes its points buffer
 * hold a compressed shape of npoints points with the layer's z and measures
 * (eflags). init: 1 marks the record; 0 expects it marked. 0,
 * SE_OUT_OF_CLMEM, SE_INVALID_POINTER. */
int SES_comp_feature_alloc(COMPRESSED_FEATURE *feature, int32_t npoints, int32_t eflags, int init);
/* The same sized for npoints points in nparts parts with the shape's dims
 * (KVR_DIM_* bits). */
int SES_comp_feature_alloc2(COMPRESSED_FEATURE *feature, int32_t npoints, int64_t nparts,
                            int16_t dims, int32_t eflags, int init);
/* Makes the points buffer at least size bytes, keeping its content (size 0
 * still leaves a buffer: the empty shape). 0, SE_OUT_OF_CLMEM,
 * SE_INVALID_POINTER. */
int SES_comp_feature_alloc_by_size(COMPRESSED_FEATURE *feature, int32_t eflags, int32_t size);
/* Frees the points buffer, the shape's arrays and the annotation and CAD
 * parts; the record stays (fid, entity and counts are kept). */
void SES_comp_feature_free(COMPRESSED_FEATURE *feature);

/* The fields a feature row does not carry: envelope and ranges from the
 * points, and area and length (system units) when the shape has a
 * coordinate reference. 0 or a mapped shape status. */
int SES_calc_notransmit_fields(COMPRESSED_FEATURE *feature);

/* Non-zero when the feature has z values / measures (its shape or its
 * points buffer), an annotation, CAD data. entity_has_cad: the points
 * buffer itself carries a CAD part. */
int SES_comp_feature_has_3D(const COMPRESSED_FEATURE *feature);
int SES_comp_feature_has_measure(const COMPRESSED_FEATURE *feature);
int SES_comp_feature_has_anno(const COMPRESSED_FEATURE *feature);
int SES_comp_feature_has_cad(const COMPRESSED_FEATURE *feature);
int SES_comp_feature_entity_has_cad(const COMPRESSED_FEATURE *feature);

/* -- Annotation and CAD (feature_anno_cad.cpp) -------------------------- */

/* The feature's annotation (*anno: its annotation record, decoded from the
 * buffer into a new one when the feature has none, or NULL) and the CAD
 * part of its points buffer (*cad: V k and k bytes, *cad_length k; NULL and
 * 0 when the buffer has none). The pointers stay the feature's. */
int SES_get_compressed_anno_cad(COMPRESSED_FEATURE *feature, SE_ANNO **anno,
                                const unsigned char **cad, int32_t *cad_length);
/* The CAD part of the points buffer (V k, k bytes and 8 zero bytes): *buffer
 * and its size in *size (varLONG and k). 0 with NULL and 0 when there is
 * none; SE_INVALID_SHAPE for a malformed buffer. */
int SES_get_cad_buffer(const COMPRESSED_FEATURE *feature, const unsigned char **buffer,
                       int32_t *size);

/* Empties an annotation record. */
void SES_initialize_anno(SE_ANNO *anno);
/* A new empty annotation record (SES_anno_free). 0 or SE_OUT_OF_MEMORY. */
int SES_anno_create(SE_ANNO **anno);
void SES_anno_free(SE_ANNO *anno);
/* Copies src into the feature's annotation record, creating it when
 * missing. 0, SE_OUT_OF_MEMORY, SE_INVALID_POINTER. */
int SES_anno_copy(const SE_ANNO *src, COMPRESSED_FEATURE *feature);
/* Decodes an annotation from size bytes at buf into anno. Format 8: buf is
 * a compressed points buffer (anything after its L + 8 bytes is ignored);
 * without an annotation part the record comes back empty. 0,
 * SE_INVALID_SHAPE, SE_INVALID_PARAM_VALUE (another format). */
int SES_uncompress_anno(SE_ANNO *anno, const unsigned char *buf, int32_t size, int format);

/* Gives the feature a CAD record holding a copy of length bytes of data
 * (replacing what it held). 0, SE_OUT_OF_CLMEM. */
int SES_comp_feature_set_cad(COMPRESSED_FEATURE *feature, const unsigned char *data,
                             int32_t length);

} /* extern "C" */

#endif /* QEL_FEATURE_H */
