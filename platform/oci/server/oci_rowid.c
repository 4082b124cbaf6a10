/* oci_rowid.c -- the ROWIDs of liboci_server.so: a row's ROWID as Oracle
 * writes one (18 characters of its base-64 alphabet), the address a ROWID
 * stands for now, which stays the row's through its updates, and whether a
 * row version is the caller's transaction's own.
 * Not here: where the translator writes these calls (src/dialect), the SQL
 * declarations (sql/54_rowids.sql).
 *
 * A ROWID names the table (its oid, in Oracle's data object field), the
 * address of the row version it was read from (block and line, in the block
 * and row fields) and the low 18 bits of that version's inserting
 * transaction (in the file field). Invariants:
 *  1. A ROWID leads to its row, or to no row: never to another row. The
 *     version at its address is taken only when its inserting transaction
 *     matches the tag; a line pointer that redirects (the start of a chain
 *     of updates the server made in place) is followed as it stands.
 *  2. From that version on, the update chain is followed to the newest
 *     version the statement's snapshot sees, as the server itself follows it
 *     (so an UPDATE ... WHERE ROWID = :r after an earlier update of the row
 *     finds it). Once the server has cleared the old version away (after the
 *     transaction that updated it and every snapshot that could see it have
 *     ended, for updates not made in place) the ROWID finds no row.
 *  3. The text "(block,line)" (the server's own address form) is taken as
 *     that address, unchecked, for values written before this form.
 */
#include "postgres.h"

#include "access/heapam.h"
#include "access/htup_details.h"
#include "access/relation.h"
#include "access/tableam.h"
#include "access/xact.h"
#include "catalog/pg_class.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "storage/bufmgr.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

static const char S_digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

#define S_ROWID_LEN 18
#define S_TAG_MASK 0x3FFFFu

/* Writes v into n base-64 digits at out, most significant first. */
static void S_put(char *out, int n, uint64 v) {
  for (int i = n - 1; i >= 0; --i) {
    out[i] = S_digits[v & 63];
    v >>= 6;
  }
}

/* The value of n base-64 digits at in; false when one is not a digit. */
static bool S_get(const char *in, int n, uint64 *v) {
  *v = 0;
  for (int i = 0; i < n; ++i) {
    const char *at = in[i] ? strchr(S_digits, in[i]) : NULL;
    if (!at) return false;
    *v = (*v << 6) | (uint64)(at - S_digits);
  }
  return true;
}

typedef struct {
  Oid table;
  uint32 tag;
  BlockNumber block;
  OffsetNumber line;
  bool checked; /* false: the server's address form, taken as it stands */
} S_rowid;

static void S_invalid(void) {
  ereport(ERROR, (errcode(ERRCODE_RAISE_EXCEPTION), errmsg("ORA-01410: invalid ROWID")));
}

/* Reads a ROWID's text (trailing blanks aside: a fixed-width buffer's
 * padding); false when it is not one. */
static bool S_parse(const char *text, size_t len, S_rowid *r) {
  uint64 table, tag, block, line;
  memset(r, 0, sizeof *r);
  while (len > 0 && text[len - 1] == ' ') --len;
  if (len == S_ROWID_LEN && memchr(text, '\0', len) == NULL) {
    if (!S_get(text, 6, &table) || !S_get(text + 6, 3, &tag) || !S_get(text + 9, 6, &block) ||
        !S_get(text + 15, 3, &line))
      return false;
    if (table == InvalidOid || table > PG_UINT32_MAX || block > MaxBlockNumber || line == 0 ||
        line > MaxOffsetNumber)
      return false;
    r->table = (Oid)table;
    r->tag = (uint32)tag;
    r->block = (BlockNumber)block;
    r->line = (OffsetNumber)line;
    r->checked = true;
    return true;
  }
  {
    unsigned long b, l;
    char tail;
    char buf[48];
    if (len == 0 || len >= sizeof buf) return false;
    memcpy(buf, text, len);
    buf[len] = '\0';
    if (sscanf(buf, "(%lu,%lu)%c", &b, &l, &tail) != 2 || b > MaxBlockNumber || l == 0 ||
        l > MaxOffsetNumber)
      return false;
    r->block = (BlockNumber)b;
    r->line = (OffsetNumber)l;
    return true;
  }
}

PG_FUNCTION_INFO_V1(oci_rowid_text);

/* oci_rowid_text(table oid, address tid, xmin xid): the ROWID of the row
 * version at that address of that table. */
Datum oci_rowid_text(PG_FUNCTION_ARGS) {
  Oid table = PG_GETARG_OID(0);
  ItemPointer tid = (ItemPointer)PG_GETARG_POINTER(1);
  TransactionId xmin = DatumGetTransactionId(PG_GETARG_DATUM(2));
  char out[S_ROWID_LEN];
  S_put(out, 6, table);
  S_put(out + 6, 3, xmin & S_TAG_MASK);
  S_put(out + 9, 6, ItemPointerGetBlockNumberNoCheck(tid));
  S_put(out + 15, 3, ItemPointerGetOffsetNumberNoCheck(tid));
  PG_RETURN_TEXT_P(cstring_to_text_with_len(out, S_ROWID_LEN));
}

/* Whether the version at r's address is the one r was read from (its tag
 * matches), or a redirect to the newest version of an in-place chain;
 * *start is where the chain is to be followed from. */
static bool S_version_found(Relation rel, const S_rowid *r, ItemPointerData *start) {
  Buffer buf;
  Page page;
  ItemId item;
  bool found = false;
  if (r->block >= RelationGetNumberOfBlocks(rel)) return false;
  buf = ReadBuffer(rel, r->block);
  LockBuffer(buf, BUFFER_LOCK_SHARE);
  page = BufferGetPage(buf);
  if (r->line <= PageGetMaxOffsetNumber(page)) {
    item = PageGetItemId(page, r->line);
    if (ItemIdIsRedirected(item)) {
      ItemPointerSet(start, r->block, ItemIdGetRedirect(item));
      found = true;
    } else if (ItemIdIsNormal(item)) {
      HeapTupleHeader t = (HeapTupleHeader)PageGetItem(page, item);
      ItemPointerSet(start, r->block, r->line);
      found = (HeapTupleHeaderGetRawXmin(t) & S_TAG_MASK) == r->tag;
    }
  }
  UnlockReleaseBuffer(buf);
  return found;
}

PG_FUNCTION_INFO_V1(oci_rowid_tid);

/* oci_rowid_tid(rowid text): the address of the newest version of the
 * ROWID's row the statement sees, or NULL when there is no such row (the
 * table gone, the caller unable to read it, the row gone). ORA-01410 when
 * the text is not a ROWID. */
Datum oci_rowid_tid(PG_FUNCTION_ARGS) {
  text *in = PG_GETARG_TEXT_PP(0);
  S_rowid r;
  Relation rel;
  ItemPointerData tid;
  ItemPointer result;
  bool found;
  if (!S_parse(VARDATA_ANY(in), VARSIZE_ANY_EXHDR(in), &r)) S_invalid();
  result = (ItemPointer)palloc(sizeof(ItemPointerData));
  if (!r.checked) {
    ItemPointerSet(result, r.block, r.line);
    PG_RETURN_POINTER(result);
  }
  rel = try_relation_open(r.table, AccessShareLock);
  if (!rel) PG_RETURN_NULL();
  if (rel->rd_rel->relkind != RELKIND_RELATION ||
      pg_class_aclcheck(r.table, GetUserId(), ACL_SELECT) != ACLCHECK_OK) {
    relation_close(rel, AccessShareLock);
    PG_RETURN_NULL();
  }
  found = S_version_found(rel, &r, &tid);
  if (found) {
    Snapshot snapshot = ActiveSnapshotSet() ? GetActiveSnapshot() : GetTransactionSnapshot();
    TableScanDesc scan = table_beginscan_tid(rel, snapshot);
    table_tuple_get_latest_tid(scan, &tid);
    table_endscan(scan);
  }
  relation_close(rel, AccessShareLock);
  if (!found) PG_RETURN_NULL();
  *result = tid;
  PG_RETURN_POINTER(result);
}

PG_FUNCTION_INFO_V1(oci_rowid_check);

/* oci_rowid_check(text): true for a ROWID's text; ORA-01410 for any other
 * (what a ROWID column takes). */
Datum oci_rowid_check(PG_FUNCTION_ARGS) {
  text *in = PG_GETARG_TEXT_PP(0);
  S_rowid r;
  if (!S_parse(VARDATA_ANY(in), VARSIZE_ANY_EXHDR(in), &r)) S_invalid();
  PG_RETURN_BOOL(true);
}

PG_FUNCTION_INFO_V1(oci_rowid_own);

/* oci_rowid_own(xmin xid): whether a row version with that inserting
 * transaction was written by the caller's own transaction (or one of its
 * subtransactions): a row the transaction inserted or updated, whose lock
 * it holds, so a LOB of it may be written through its locator. */
Datum oci_rowid_own(PG_FUNCTION_ARGS) {
  TransactionId xmin = DatumGetTransactionId(PG_GETARG_DATUM(0));
  PG_RETURN_BOOL(TransactionIdIsCurrentTransactionId(xmin));
}
