/* qel_dbtune_file.h -- dbtune files: the text form of DBTUNE keywords that
 * the installation reads and the export writes.
 *
 * The format, UTF-8, one item per line:
 *   # a comment                 (also blank lines)
 *   ##KEYWORD                   opens a keyword (name: letters, digits, "_"
 *                               and ":", at most 31 characters)
 *   PARAMETER_NAME  value       one parameter of the open keyword; the value
 *                               is the rest of the line without its outer
 *                               blanks, or the text between a first and a
 *                               last double quote to keep them; at most 8000
 *                               characters; none for an empty value
 *   END                         closes the keyword
 * Anything else, a parameter outside a keyword, a keyword left open at the
 * end, or a name that is too long, is a syntax error at its line.
 *
 * A keyword list is an array of record pointers whose records follow the
 * pointers in the same allocation (record i at pointer i); each record's
 * parameter array and each value are separate allocations.
 */
#ifndef QEL_DBTUNE_FILE_H
#define QEL_DBTUNE_FILE_H

#include <stddef.h>
#include <stdint.h>

#include "qel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SE_DBTUNE_NAME_UNITS 32
#define SE_DBTUNE_VALUE_UNITS 8000

typedef struct SE_DBTUNE_PARAM {
  SE_WCHAR name[SE_DBTUNE_NAME_UNITS];
  SE_WCHAR *config_string; /* owned; never null in a list made here */
} SE_DBTUNE_PARAM;

typedef struct SE_DBTUNE_KEYWORD_INFO {
  SE_WCHAR keyword[SE_DBTUNE_NAME_UNITS];
  LONG param_count;
  SE_DBTUNE_PARAM *params; /* owned */
} SE_DBTUNE_KEYWORD_INFO;

/* The storage clauses of the system tables (the DATA_DICTIONARY keyword):
 * format 100 once filled from DBTUNE rows or a file, below 100 none. */
#define SYS_TAB_CLAUSE_UNITS 8001
enum {
  SYS_TAB_B_STORAGE,
  SYS_TAB_B_INDEX_USER,
  SYS_TAB_B_INDEX_ROWID,
  SYS_TAB_STATES_TABLE,
  SYS_TAB_STATES_INDEX,
  SYS_TAB_STATE_LINEAGES_TABLE,
  SYS_TAB_STATE_LINEAGES_INDEX,
  SYS_TAB_VERSIONS_TABLE,
  SYS_TAB_VERSIONS_INDEX,
  SYS_TAB_MVTABLES_MODIFIED_TABLE,
  SYS_TAB_MVTABLES_MODIFIED_INDEX,
  SYS_TAB_XML_INDEX_TAGS_TABLE,
  SYS_TAB_XML_INDEX_TAGS_INDEX,
  SYS_TAB_CLAUSE_COUNT
};
typedef struct SYS_TAB_CONFIG {
  int16_t format;
  SE_WCHAR clause[SYS_TAB_CLAUSE_COUNT][SYS_TAB_CLAUSE_UNITS];
} SYS_TAB_CONFIG;

/* Parses len bytes of dbtune text into *list and *count (the caller frees
 * them with SES_dbtunekeywordinfo_free_list). 0; SE_DBTUNE_FILE_SYNTAX with
 * the 1-based line in *error_line (may be null); SE_OUT_OF_MEMORY;
 * SE_INVALID_POINTER. Nothing is returned in the lists on failure. */
int SES_dbtuneinfo_parse(const char *text, size_t len, SE_DBTUNE_KEYWORD_INFO ***list, LONG *count,
                         LONG *error_line);
/* As SES_dbtuneinfo_parse on the file at path (UTF-16); SE_DBTUNE_FILE_UNREADABLE
 * when it cannot be opened or read. flags: 0. */
int SES_dbtuneinfo_read_file(const SE_WCHAR *path, SE_DBTUNE_KEYWORD_INFO ***list, LONG *count,
                             LONG *error_line, int flags);
/* Writes count records to the file at path (replaced); 0, SE_DBTUNE_FILE_UNREADABLE
 * when it cannot be written, SE_INVALID_POINTER. */
int SES_dbtuneinfo_write_file(const SE_WCHAR *path, SE_DBTUNE_KEYWORD_INFO **list, LONG count);
/* Frees a list made here or by the database layer (null is accepted). */
void SES_dbtunekeywordinfo_free_list(SE_DBTUNE_KEYWORD_INFO **list, LONG count);
/* Frees an array of count separately allocated names and the array. */
void SES_dbtune_free_keyword_list(SE_WCHAR **list, LONG count);
/* Zeroes *config and fills it from the keyword's parameters in the file
 * (format 100 when the keyword is there). 0, or the reader's status. */
int SES_dbtuneFile_read_sysconfig(const SE_WCHAR *keyword, const SE_WCHAR *path,
                                  SYS_TAB_CONFIG *config);

#ifdef __cplusplus
}
#endif

#endif /* QEL_DBTUNE_FILE_H */
