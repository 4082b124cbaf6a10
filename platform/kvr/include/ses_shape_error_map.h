/* ses_shape_error_map.h -- the host core service that turns a shape-library
 * status (kvr_status.h) into a host status.
 *
 * It lives beside the shape library because it depends on its codes. The
 * host statuses it returns that are not in the host's general table
 * (qel_status.h) are named here.
 */
#ifndef SES_SHAPE_ERROR_MAP_H
#define SES_SHAPE_ERROR_MAP_H

/* Host statuses for shape-library failures (numbers fixed). */
#define SE_SHAPE_RELATION_UNDECIDED -30 /* a relation that cannot be evaluated */
#define SE_INVALID_SHAPE -31            /* malformed shape, buffer or WKB */
#define SE_COORD_OUT_OF_BOUNDS -32
#define SE_INVALID_COORDREF -33
#define SE_UNSUPPORTED_SHAPE_TYPE -34
#define SE_COORDREF_MISMATCH -35
#define SE_INVALID_POLYGON -36     /* ring not closed, self-crossing, bad rings */
#define SE_SHAPE_LIBRARY_ERROR -39 /* any other shape-library failure */
#define SE_INVALID_COORDSYS -40

#ifdef __cplusplus
extern "C" {
#endif

/* The host status for a shape-library status: 0 stays 0, a positive value
 * is returned unchanged, KVR_NOT_RELATED gives -1, KVR_OUT_OF_MEMORY -12,
 * KVR_NULL_POINTER -65, KVR_INVALID_ARGUMENT and KVR_INVALID_METHOD -66,
 * KVR_BUFFER_TOO_SMALL -393, the rest as in the table of the source; an
 * unknown negative code gives SE_SHAPE_LIBRARY_ERROR. */
int SES_map_shape_error_to_qel(int shape_status);

#ifdef __cplusplus
}
#endif

#endif /* SES_SHAPE_ERROR_MAP_H */
