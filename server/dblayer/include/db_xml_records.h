/* db_xml_records.h -- the host's records of XML columns and XML indexes,
 * the stored value of one XML column in one row, and the connection's
 * cache of XML column descriptions.
 *
 * The host allocates the SE_ records and the library fills them; text
 * fields give their capacity in UTF-16 units including the terminator.
 * The cache entries belong to the connection (freed when it closes or an
 * entry is removed); stream handles only point at them.
 */
#ifndef DB_XML_RECORDS_H
#define DB_XML_RECORDS_H

#include <stdint.h>

#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* xflags of an XML column. */
#define XFLAG_UNCOMPRESSED 2 /* documents stored byte for byte */
#define XFLAG_DOC_BLOB 4     /* the document column is a BLOB */
#define XFLAG_DOC_CLOB 8     /* ... a CLOB */
#define XFLAG_DOC_NCLOB 16   /* ... an NCLOB */
#define XFLAG_NO_TEXT_EQUALITY 32
#define XFLAG_DB_XML 64   /* native XMLType column */
#define XFLAG_QEL_XML 128 /* the system's own document and index tables */

/* Data types of index tags. */
#define SE_XML_INDEX_TEXT_TYPE 1
#define SE_XML_INDEX_DOUBLE_TYPE 2
#define SE_XML_INDEX_STRING_TYPE 3

#define SE_XML_TAG_NAME_UNITS 1024
#define SE_XML_DESCRIPTION_UNITS 64

typedef struct SE_XmlIndexTag {
  SE_WCHAR tag_name[SE_XML_TAG_NAME_UNITS]; /* element path */
  int32_t data_type;                        /* 1 text, 2 number, 3 string */
  int32_t tag_alias;                        /* 0: none (stored NULL) */
  SE_WCHAR description[SE_XML_DESCRIPTION_UNITS];
  int32_t is_excluded;
  int32_t tag_id; /* set when the tag row is inserted */
} SE_XmlIndexTag;

typedef struct SE_XmlIndexInfo {
  int32_t index_id;
  int32_t index_type; /* 1 or 2 */
  SE_WCHAR owner[32];
  SE_WCHAR index_name[32];
  SE_WCHAR description[SE_XML_DESCRIPTION_UNITS];
  int32_t tag_count;
  SE_XmlIndexTag *tags; /* heap; freed by DB_xmlindex_free_tags */
} SE_XmlIndexInfo;

typedef struct SE_XmlColumnInfo {
  int32_t column_id; /* 0 for an XMLType column */
  SE_WCHAR table_name[226];
  SE_WCHAR column_name[32];
  SE_WCHAR config_keyword[32];
  int32_t minimum_id;
  SE_XmlIndexInfo *index_info; /* owned by the record; none without index */
  int32_t xflags;
  SE_WCHAR xml_schema[1002];
} SE_XmlColumnInfo;

/* One XML column's value in one row, next to a 16-bit indicator (1 NULL,
 * 2 value given, other: the column is not written). */
typedef struct SE_XmlValue {
  int32_t doc_id;
  int32_t length; /* bytes */
  unsigned char *data;
} SE_XmlValue;

/* A list of XML documents: count entries, each pointing at a value whose
 * length and data give a document as 8-bit text. */
typedef struct SE_XmlDocumentEntry {
  SE_XmlValue *value;
} SE_XmlDocumentEntry;

typedef struct SE_XmlDocumentList {
  int32_t count;
  SE_XmlDocumentEntry *entries;
} SE_XmlDocumentList;

/* Option and property bits of XML schemas (flags, and the options of the
 * update and delete operations). */
#define SE_XML_SCHEMA_REGISTER_NODOCID 0x8
#define SE_XML_SCHEMA_REGISTER_BINARYXML 0x10
#define SE_XML_SCHEMA_REGISTER_NT_AS_IOT 0x20
#define SE_XML_SCHEMA_EVOLVE_BINARY_XML 0x200
#define SE_XML_SCHEMA_DELETE_RESTRICT 0x1000
#define SE_XML_SCHEMA_DELETE_INVALIDATE 0x2000
#define SE_XML_SCHEMA_DELETE_CASCADE_FORCE 0x4000
#define SE_XML_SCHEMA_LOCAL 0x80000
#define SE_XML_SCHEMA_BINARY 0x100000
#define SE_XML_SCHEMA_HIDDEN 0x200000
#define SE_XML_SCHEMA_HIER_NONE 0x400000
#define SE_XML_SCHEMA_HIER_RESMETADATA 0x800000
#define SE_XML_SCHEMA_HIER_CONTENTS 0x1000000

#define SE_XML_SCHEMA_URL_UNITS 1002

/* The host's description of one XML schema. */
typedef struct SE_XmlSchemaInfo {
  SE_WCHAR schema_url[SE_XML_SCHEMA_URL_UNITS];
  SE_XmlDocumentList *documents;
  int32_t flags;
} SE_XmlSchemaInfo;

/* One cached XML column of the connection. */
typedef struct DB_XmlColumnEntry {
  SE_WCHAR database[32];
  SE_WCHAR owner[32];
  SE_WCHAR table[160];
  SE_WCHAR column[32];
  SE_WCHAR config_keyword[32];
  int32_t column_id;
  int32_t registration_id;
  int32_t minimum_id;
  int32_t xflags;
  SE_XmlIndexInfo index; /* index_id 0: not indexed; its tags owned here */
  uint32_t time_last_modified;
  int32_t stale; /* 1: read again at the next look-up (a catalogue write) */
  struct DB_XmlColumnEntry *next;
} DB_XmlColumnEntry;

typedef struct DB_XmlColumnCache {
  int32_t count;
  DB_XmlColumnEntry *head;
} DB_XmlColumnCache;

#ifdef __cplusplus
}
#endif

#endif /* DB_XML_RECORDS_H */
