// The XPath subset parser: a tokenizer and recursive-descent readers that
// turn an XPath text of the supported subset (location paths, one bracketed
// predicate per step with comparisons, existence tests and CONTAINS,
// location_alias steps, AND, OR and parentheses) into an expression tree,
// with the checks of tag paths and of tag data types. Turning the tree
// into SQL is xpath_sql.cpp.
//
// Reader states and the token kinds each allows are tables (kExprAllowed,
// kPredAllowed); a kind outside the state's set is a syntax error (-345)
// whose sub-code names the reader. Only the innermost error is recorded.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_guard.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

// Token kinds (bit values, so that a set of kinds is a mask).
enum : int32_t {
  T_AND = 1,
  T_OR = 2,
  T_EQ = 4,
  T_NE = 8,
  T_LE = 16,
  T_LT = 32,
  T_GE = 64,
  T_GT = 128,
  T_LITERAL = 2048,
  T_OPEN_BRACKET = 4096,
  T_CLOSE_BRACKET = 8192,
  T_OPEN_PAREN = 16384,
  T_CLOSE_PAREN = 32768,
  T_TAG = 65536,
  T_COMMA = 131072,
  T_BLANK = 262144,
  T_END = 524288,
  T_AT = 1048576,
  T_ALIAS = 2097152,
  T_ERROR = -1
};
constexpr int32_t T_OPERATORS = T_EQ | T_NE | T_LE | T_LT | T_GE | T_GT;

// Readers nested deeper than this (the expression is one level, each
// group and each predicate one more) are refused as a syntax error: far
// beyond any real filter, and shallow enough for the SQL written from it.
constexpr int kMaxDepth = 32;
constexpr int kSubAlias = -351, kSubPredicate = -352, kSubOperator = -353, kSubContains = -354,
              kSubEmptyStep = -355, kSubExpression = -356;

// States of the expression reader and the kinds each allows.
enum { E_START, E_AFTER_TAG, E_AFTER_GROUP, E_AFTER_OPERAND, E_AFTER_ALIAS };
const int32_t kExprAllowed[] = {
    T_TAG | T_OPEN_PAREN | T_ALIAS, T_AND | T_OR | T_CLOSE_PAREN | T_BLANK | T_END | T_ALIAS,
    T_AND | T_OR | T_OPEN_PAREN | T_CLOSE_PAREN | T_TAG | T_BLANK | T_END | T_ALIAS,
    T_OPEN_PAREN | T_CLOSE_PAREN | T_TAG | T_BLANK | T_END | T_ALIAS,
    T_AND | T_OR | T_BLANK | T_END};

// States of the predicate reader.
enum { P_START, P_AFTER_ELEMENT, P_AFTER_OPERAND, P_AFTER_GROUP };
const int32_t kPredAllowed[] = {
    T_LITERAL | T_OPEN_PAREN | T_AT,
    T_AND | T_OR | T_CLOSE_BRACKET | T_OPEN_PAREN | T_CLOSE_PAREN | T_BLANK,
    T_LITERAL | T_CLOSE_BRACKET | T_OPEN_PAREN | T_CLOSE_PAREN | T_BLANK,
    T_AND | T_OR | T_LITERAL | T_CLOSE_BRACKET | T_OPEN_PAREN | T_CLOSE_PAREN | T_BLANK};

struct OneChar {
  char16_t c;
  int32_t kind;
};
const OneChar kOneChar[] = {{u'<', T_LT},
                            {u'>', T_GT},
                            {u'=', T_EQ},
                            {u'(', T_OPEN_PAREN},
                            {u')', T_CLOSE_PAREN},
                            {u'[', T_OPEN_BRACKET},
                            {u']', T_CLOSE_BRACKET},
                            {u',', T_COMMA},
                            {u'@', T_AT},
                            {u'|', T_OR},
                            {0, 0}};

bool S_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }

// The units of the letter or digit at p: 1, 2 for a surrogate pair whose
// code point is one, 0 for none (a lone surrogate is none).
int S_alnum_units(const SE_WCHAR *p) {
  char16_t c = p[0];
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)) return 1;
  if (c >= 0xD800 && c <= 0xDBFF) {
    char16_t low = p[1];
    if (low < 0xDC00 || low > 0xDFFF) return 0;
    int32_t code_point = 0x10000 + ((int32_t(c) - 0xD800) << 10) + (int32_t(low) - 0xDC00);
    return SES_wisalnum_code_point(code_point) ? 2 : 0;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) return 0;
  return SES_wisalnum(c) ? 1 : 0;
}

bool S_name_start(const SE_WCHAR *p) {
  char16_t c = *p;
  if (c == u'!') return p[1] != u'=';
  return S_alnum_units(p) > 0 || c == u'*' || c == u'-' || c == u'.' || c == u'/' || c == u'_' ||
         c == u'#' || c == u'$';
}

// The units of the name character at p, 0 when it ends the name.
int S_name_units(const SE_WCHAR *p) {
  char16_t c = *p;
  if (c == u'!' || c == u'"' || c == u'#' || c == u'$' || c == u'*' || c == u'-' || c == u'.' ||
      c == u'/' || c == u'@' || c == u'_')
    return 1;
  return S_alnum_units(p);
}

// The units of the step character at p, 0 when it may not stand in a step.
int S_tag_units(const SE_WCHAR *p) {
  char16_t c = *p;
  if (c == u'!' || c == u'#' || c == u'$' || c == u'*' || c == u'-' || c == u'.' || c == u':' ||
      c == u'@' || c == u'_')
    return 1;
  return S_alnum_units(p);
}

bool S_equal_nocase(const std::u16string &a, const char *b) {
  return SES_wa_strcasecmp(a.c_str(), b) == 0;
}

// Records the first error of a parse (status and sub-code; the message is
// filled by db_xpath_parse).
void S_set_error(DB_XpathContext *ctx, int status, int sub) {
  if (!ctx->report) return;
  ctx->report = 0;
  SES_print_debug("QEL XPATH Error: %d\n%s\n", status, "");
  ctx->error.status = status;
  ctx->error.dbms_error = sub;
  char text[SE_MAX_MESSAGE_LENGTH + 1] = {};
  SE_error_get_string(sub, text);
  std::u16string detail = db_wformat("[%s]", text);
  db_wcopy(ctx->error.detail, 256, detail.c_str());
}

// Reads the token at text into ctx; *length its characters.
int S_read_next_token(DB_XpathContext *ctx, const SE_WCHAR *text, int32_t *length) {
  const SE_WCHAR *p = text;
  ctx->token.clear();
  if (*p == 0) {
    ctx->token_kind = T_END;
    *length = 1;
    return SE_SUCCESS;
  }
  if (S_name_start(p)) {
    for (int n; *p && (n = S_name_units(p)) > 0;) p += n;
    ctx->token.assign(text, size_t(p - text));
    *length = int32_t(p - text);
    if (S_equal_nocase(ctx->token, "AND")) {
      ctx->token_kind = T_AND;
    } else if (S_equal_nocase(ctx->token, "OR")) {
      ctx->token_kind = T_OR;
    } else if (S_equal_nocase(ctx->token, "location_alias")) {
      const SE_WCHAR *q = p;
      while (S_blank(*q)) q++;
      ctx->token_kind = (*q == u'(' || *q == u'[') ? T_ALIAS : T_TAG;
    } else {
      ctx->token_kind = (*p == 0 || S_blank(*p) || *p == u'[') ? T_TAG : T_LITERAL;
    }
    return SE_SUCCESS;
  }
  if (*p == u'"' || *p == u'\'') {
    const SE_WCHAR *q = p + 1;
    while (*q && *q != *p) q++;
    if (!*q) {
      ctx->token_kind = T_ERROR;
      *length = int32_t(q - text);
      return SE_XPATH_SYNTAX;
    }
    ctx->token.assign(text, size_t(q + 1 - text));
    ctx->token_kind = T_LITERAL;
    *length = int32_t(q + 1 - text);
    return SE_SUCCESS;
  }
  if ((p[0] == u'!' || p[0] == u'<' || p[0] == u'>') && p[1] == u'=') {
    ctx->token.assign(text, 2);
    ctx->token_kind = p[0] == u'!' ? T_NE : p[0] == u'<' ? T_LE : T_GE;
    *length = 2;
    return SE_SUCCESS;
  }
  *length = 1;
  ctx->token.assign(text, 1);
  if (S_blank(*p)) {
    ctx->token_kind = T_BLANK;
    return SE_SUCCESS;
  }
  for (const OneChar *o = kOneChar; o->c; o++)
    if (*p == o->c) {
      ctx->token_kind = o->kind;
      return SE_SUCCESS;
    }
  ctx->token_kind = T_ERROR;
  return SE_XPATH_SYNTAX;
}

int32_t S_skip_blanks(const SE_WCHAR *text) {
  int32_t n = 0;
  while (S_blank(text[n])) n++;
  return n;
}

int S_operator(int32_t kind) {
  switch (kind) {
    case T_EQ:
      return DB_XP_OP_EQ;
    case T_NE:
      return DB_XP_OP_NE;
    case T_LE:
      return DB_XP_OP_LE;
    case T_LT:
      return DB_XP_OP_LT;
    case T_GE:
      return DB_XP_OP_GE;
    default:
      return DB_XP_OP_GT;
  }
}

SE_WCHAR *S_dup(const std::u16string &s) {
  auto *out = static_cast<SE_WCHAR *>(calloc(s.size() + 1, sizeof(SE_WCHAR)));
  if (out) memcpy(out, s.data(), s.size() * sizeof(SE_WCHAR));
  return out;
}

// 1 when every character is "0", "." or a blank, a final "L" allowed.
bool S_iszero(const std::u16string &t) {
  for (size_t i = 0; i < t.size(); i++) {
    char16_t c = t[i];
    if (c == u'0' || c == u'.' || c == u' ') continue;
    if (i + 1 == t.size() && c == u'L') continue;
    return false;
  }
  return true;
}

// Whether the text starts with a number scanf reads; a number must be
// finite (no "inf", "nan" or overflowing exponent), as it is written back
// into SQL.
bool S_scans(const std::u16string &t, bool integer) {
  std::string narrow;
  for (char16_t c : t) narrow += c < 128 ? char(c) : '?';
  double d;
  int i;
  if (integer) return sscanf(narrow.c_str(), "%d", &i) == 1;
  return sscanf(narrow.c_str(), "%lf", &d) == 1 && std::isfinite(d);
}

void S_strip_L(std::u16string *t) {
  if (!t->empty() && (t->back() == u'L' || t->back() == u'l')) t->pop_back();
}

bool S_quoted(const std::u16string &t, bool double_only) {
  if (t.size() < 2 || t.front() != t.back()) return false;
  return t.front() == u'"' || (!double_only && t.front() == u'\'');
}

std::u16string S_tag_path(const SE_WCHAR *step, const DB_XpathPred *p) {
  return std::u16string(step) + (p->attribute ? u"/@" : u"/") + (p->name ? p->name : u"");
}

// A quoted value's kind: a string when its tag is indexed as a string,
// text otherwise.
int32_t S_quoted_value_type(DB_XpathContext *ctx, const SE_WCHAR *step, const DB_XpathPred *p) {
  int32_t type = 0;
  db_get_indexed_tag_type(ctx->conn, S_tag_path(step, p).c_str(), ctx->index_id, &type);
  return type == SE_XML_INDEX_STRING_TYPE ? DB_XP_VALUE_STRING : DB_XP_VALUE_TEXT;
}

// A comparison's value token: a quoted text without its quotes (*quoted
// set), or a number without its final "L". False when it is neither.
bool S_take_value(const std::u16string &token, bool double_only, std::u16string *value,
                  bool *quoted) {
  *quoted = S_quoted(token, double_only);
  if (*quoted) {
    *value = token.substr(1, token.size() - 2);
    return true;
  }
  if (!S_scans(token, false) && !S_iszero(token)) return false;
  *value = token;
  S_strip_L(value);
  return true;
}

// A new node of the kind, zeroed, put into the slot; null when memory runs out.
template <typename Node>
Node *S_new_node(Node **slot) {
  auto *n = static_cast<Node *>(calloc(1, sizeof(Node)));
  *slot = n;
  return n;
}

// Fails the reader: records (status, sub) and reports how far it read.
int S_fail(DB_XpathContext *ctx, int status, int sub, int32_t read, int32_t *consumed) {
  S_set_error(ctx, status, sub);
  *consumed = read;
  return status;
}

// A comparison's value token at text + *pos into p->value; *quoted says
// whether it was a quoted text (only "..." when double_only). *pos moves
// past it; a missing or malformed value fails with sub.
int S_read_value(DB_XpathContext *ctx, const SE_WCHAR *text, int32_t *pos, bool double_only,
                 int sub, DB_XpathPred *p, bool *quoted, int32_t *consumed) {
  int32_t len = 0;
  int rc = S_read_next_token(ctx, text + *pos, &len);
  if (rc != 0 || !(ctx->token_kind & (T_TAG | T_LITERAL)) || ctx->token.empty())
    return S_fail(ctx, SE_XPATH_SYNTAX, sub, *pos + len, consumed);
  *pos += len;
  std::u16string value;
  if (!S_take_value(ctx->token, double_only, &value, quoted))
    return S_fail(ctx, SE_XPATH_SYNTAX, sub, *pos, consumed);
  return (p->value = S_dup(value)) ? SE_SUCCESS : SE_OUT_OF_MEMORY;
}

// A comparison element: name, operator and value, or an existence test.
int S_read_pred_element(DB_XpathContext *ctx, const SE_WCHAR *text, const SE_WCHAR *step,
                        DB_XpathPred *p, int32_t *consumed) {
  int32_t pos = 0, len = 0;
  int rc = S_read_next_token(ctx, text, &len);
  if (rc == 0 && ctx->token_kind == T_AT) {
    p->attribute = 1;
    pos += len;
    rc = S_read_next_token(ctx, text + pos, &len);
  }
  if (rc != 0 || !(ctx->token_kind & (T_TAG | T_LITERAL)) || ctx->token.empty())
    return S_fail(ctx, SE_XPATH_SYNTAX, kSubPredicate, pos + len, consumed);
  if (!(p->name = S_dup(ctx->token))) return SE_OUT_OF_MEMORY;
  pos += len;
  pos += S_skip_blanks(text + pos);
  rc = S_read_next_token(ctx, text + pos, &len);
  if (rc == 0 && (ctx->token_kind & (T_AND | T_OR | T_CLOSE_BRACKET))) {
    *consumed = pos;
    return SE_SUCCESS;
  }
  if (rc != 0 || !(ctx->token_kind & T_OPERATORS))
    return S_fail(ctx, SE_XPATH_SYNTAX, kSubOperator, pos + len, consumed);
  p->op = S_operator(ctx->token_kind);
  pos += len;
  pos += S_skip_blanks(text + pos);
  bool quoted = false;
  rc = S_read_value(ctx, text, &pos, false, kSubPredicate, p, &quoted, consumed);
  if (rc != SE_SUCCESS) return rc;
  p->value_type = quoted ? S_quoted_value_type(ctx, step, p) : DB_XP_VALUE_NUMBER;
  *consumed = pos;
  if (p->value_type == DB_XP_VALUE_TEXT && p->op != DB_XP_OP_EQ && p->op != DB_XP_OP_NE)
    return S_fail(ctx, SE_XPATH_UNSUPPORTED, SE_XPATH_UNSUPPORTED, pos, consumed);
  return SE_SUCCESS;
}

// A CONTAINS element from its "(": CONTAINS(name, value).
int S_read_contain_element(DB_XpathContext *ctx, const SE_WCHAR *text, const SE_WCHAR *step,
                           DB_XpathPred *p, int32_t *consumed) {
  int32_t pos = 0, len = 0;
  auto expect = [&](int32_t kinds) {
    int rc = S_read_next_token(ctx, text + pos, &len);
    return rc == 0 && (ctx->token_kind & kinds);
  };
  if (!expect(T_OPEN_PAREN)) return S_fail(ctx, SE_XPATH_SYNTAX, kSubContains, pos + len, consumed);
  pos += len;
  pos += S_skip_blanks(text + pos);
  if (!expect(T_AT | T_TAG | T_LITERAL))
    return S_fail(ctx, SE_XPATH_SYNTAX, kSubContains, pos + len, consumed);
  if (ctx->token_kind == T_AT) {
    p->attribute = 1;
    pos += len;
    if (!expect(T_TAG | T_LITERAL))
      return S_fail(ctx, SE_XPATH_SYNTAX, kSubContains, pos + len, consumed);
  }
  if (ctx->token.empty()) {
    *consumed = pos + len;
    return SE_XPATH_SYNTAX;
  }
  if (!(p->name = S_dup(ctx->token))) return SE_OUT_OF_MEMORY;
  pos += len;
  // The comma follows the name and the ")" the value at once: blanks are
  // read only after "(" and after the comma.
  if (!expect(T_COMMA)) return S_fail(ctx, SE_XPATH_SYNTAX, kSubContains, pos + len, consumed);
  pos += len;
  pos += S_skip_blanks(text + pos);
  bool quoted = false;
  int rc = S_read_value(ctx, text, &pos, false, kSubContains, p, &quoted, consumed);
  if (rc != SE_SUCCESS) return rc;
  p->value_type = S_quoted_value_type(ctx, step, p);
  if (!expect(T_CLOSE_PAREN))
    return S_fail(ctx, SE_XPATH_SYNTAX, kSubContains, pos + len, consumed);
  *consumed = pos + len;
  return SE_SUCCESS;
}

// The rest of a location_alias step into a new predicate.
int S_read_loc_alias(DB_XpathContext *ctx, const SE_WCHAR *text, DB_XpathPred **slot,
                     int32_t *consumed) {
  db_xpath_freePred(slot);
  DB_XpathPred *p = S_new_node(slot);
  if (!p) return SE_OUT_OF_MEMORY;
  int32_t pos = S_skip_blanks(text), len = 0;
  auto read = [&]() { return S_read_next_token(ctx, text + pos, &len); };
  if (read() != 0 || ctx->token_kind != T_OPEN_PAREN)
    return S_fail(ctx, SE_XPATH_SYNTAX, kSubAlias, pos + len, consumed);
  pos += len;
  pos += S_skip_blanks(text + pos);
  if (read() != 0) return S_fail(ctx, SE_XPATH_SYNTAX, kSubExpression, pos + len, consumed);
  if (!(ctx->token_kind & (T_TAG | T_LITERAL)) ||
      !(S_scans(ctx->token, true) || S_iszero(ctx->token)))
    return S_fail(ctx, SE_XPATH_SYNTAX, kSubAlias, pos + len, consumed);
  if (!(p->name = S_dup(ctx->token))) return SE_OUT_OF_MEMORY;
  pos += len;
  pos += S_skip_blanks(text + pos);
  if (read() != 0) return S_fail(ctx, SE_XPATH_SYNTAX, kSubExpression, pos + len, consumed);
  if (ctx->token_kind != T_CLOSE_PAREN)
    return S_fail(ctx, SE_XPATH_SYNTAX, kSubAlias, pos + len, consumed);
  pos += len;
  int32_t before = pos;
  pos += S_skip_blanks(text + pos);
  if (read() != 0) return S_fail(ctx, SE_XPATH_SYNTAX, kSubExpression, pos + len, consumed);
  if (ctx->token_kind & (T_AND | T_OR | T_BLANK | T_END)) {
    p->alias = 1;
    *consumed = before;
    return SE_SUCCESS;
  }
  if (!(ctx->token_kind & T_OPERATORS))
    return S_fail(ctx, SE_XPATH_SYNTAX, kSubExpression, pos + len, consumed);
  p->op = S_operator(ctx->token_kind);
  pos += len;
  pos += S_skip_blanks(text + pos);
  bool quoted = false;
  int rc = S_read_value(ctx, text, &pos, true, kSubExpression, p, &quoted, consumed);
  if (rc != SE_SUCCESS) return rc;
  p->value_type = quoted ? DB_XP_VALUE_TEXT : DB_XP_VALUE_NUMBER;
  p->alias = 1;
  *consumed = pos;
  return SE_SUCCESS;
}

// After an element: a quoted or CONTAINS value is typed by its tag, which
// needs the column's index unless the step is the wildcard step.
int S_settle_value_type(DB_XpathContext *ctx, const SE_WCHAR *step, DB_XpathPred *p) {
  if (!step[0] || (p->value_type != DB_XP_VALUE_TEXT && p->value_type != DB_XP_VALUE_STRING))
    return SE_SUCCESS;
  if (ctx->index_id == 0 && !db_xpath_wildcard(step)) return SE_XML_INDEX_MISSING;
  p->value_type = S_quoted_value_type(ctx, step, p);
  return SE_SUCCESS;
}

int S_read_predicate(DB_XpathContext *ctx, const SE_WCHAR *text, const SE_WCHAR *step, int in_group,
                     DB_XpathPred **slot, int32_t *consumed);

// One element of a predicate at text (the token already read is its first).
int S_read_element(DB_XpathContext *ctx, const SE_WCHAR *text, const SE_WCHAR *step,
                   DB_XpathPred *p, bool first, int32_t len, int32_t *consumed) {
  p->kind = 0;
  // An element read into p before (a text the grammar lets run on) gives
  // way to this one.
  free(p->name);
  free(p->value);
  p->name = p->value = nullptr;
  int32_t used = 0;
  int rc;
  const SE_WCHAR *after = text + len;
  const SE_WCHAR *q = after + S_skip_blanks(after);
  if (first && ctx->token_kind == T_LITERAL && S_equal_nocase(ctx->token, "CONTAINS") &&
      (*q == u'(' || *q == u'[' || *q == u'{')) {
    p->op = DB_XP_OP_CONTAINS;
    int32_t skip = int32_t(q - text);
    rc = S_read_contain_element(ctx, q, step, p, &used);
    used += skip;
  } else {
    rc = S_read_pred_element(ctx, text, step, p, &used);
  }
  *consumed = used;
  if (rc != SE_SUCCESS) return rc;
  return S_settle_value_type(ctx, step, p);
}

// Counts the nesting of the reader calls (one per parenthesised group; a
// chain of connectors is read in a loop), refusing a text nested deeper
// than kMaxDepth before it can exhaust the stack.
class DepthGuard {
 public:
  explicit DepthGuard(DB_XpathContext *ctx) : ctx_(ctx) { ++ctx_->depth; }
  ~DepthGuard() { --ctx_->depth; }
  bool too_deep() const { return ctx_->depth > kMaxDepth; }
  DepthGuard(const DepthGuard &) = delete;
  DepthGuard &operator=(const DepthGuard &) = delete;

 private:
  DB_XpathContext *ctx_;
};

// A connector (the token just read, len units at text + *pos) joins node
// to a new node of its chain, returned (null when memory runs out); *pos
// moves past the connector and the blanks after it.
template <typename Node>
Node *S_join(DB_XpathContext *ctx, Node *node, const SE_WCHAR *text, int32_t *pos, int32_t len) {
  node->connector = ctx->token_kind == T_AND ? 1 : 2;
  *pos += len;
  *pos += S_skip_blanks(text + *pos);
  return S_new_node(&node->next);
}

// Reads a predicate (after "[" or inside a group): a chain of elements and
// groups joined by connectors, each connector's right operand a new node
// of the chain. 0 at a ")" (consumed in a group), -4 once "]" closed the
// predicate, or an error. A group's "]" closes the whole predicate.
int S_read_predicate(DB_XpathContext *ctx, const SE_WCHAR *text, const SE_WCHAR *step, int in_group,
                     DB_XpathPred **slot, int32_t *consumed) {
  DepthGuard depth(ctx);
  if (depth.too_deep()) return S_fail(ctx, SE_XPATH_SYNTAX, kSubPredicate, 0, consumed);
  db_xpath_freePred(slot);  // a slot read into again gives up what it held
  DB_XpathPred *p = S_new_node(slot);
  if (!p) return SE_OUT_OF_MEMORY;
  db_wcopy(p->path, DB_XPATH_PATH_UNITS, step);
  int32_t pos = S_skip_blanks(text), len = 0, used = 0;
  int state = P_START;
  bool read_one = false;
  for (;;) {
    int rc = S_read_next_token(ctx, text + pos, &len);
    if (rc != SE_SUCCESS) return S_fail(ctx, SE_XPATH_SYNTAX, kSubPredicate, pos + len, consumed);
    if (ctx->token_kind == T_TAG) ctx->token_kind = T_LITERAL;
    if (!(ctx->token_kind & kPredAllowed[state]))
      return S_fail(ctx, SE_XPATH_SYNTAX, kSubPredicate, pos + len, consumed);
    switch (ctx->token_kind) {
      case T_LITERAL:
      case T_AT:
        rc = S_read_element(ctx, text + pos, step, p, !read_one, len, &used);
        pos += used;
        if (rc != SE_SUCCESS) return *consumed = pos, rc;
        read_one = true;
        state = P_AFTER_ELEMENT;
        break;
      case T_AND:
      case T_OR:
        if (!(p = S_join(ctx, p, text, &pos, len))) return SE_OUT_OF_MEMORY;
        db_wcopy(p->path, DB_XPATH_PATH_UNITS, step);
        read_one = false;
        state = P_START;
        break;
      case T_OPEN_PAREN:
        if (!read_one) p->kind = 1;
        pos += len;
        rc = S_read_predicate(ctx, text + pos, step, 1, &p->group, &used);
        pos += used;
        *consumed = pos;
        if (rc != SE_SUCCESS) return rc;
        read_one = true;
        state = P_AFTER_GROUP;
        break;
      case T_CLOSE_PAREN:
        if (in_group) pos += len;
        *consumed = pos;
        return SE_SUCCESS;
      case T_CLOSE_BRACKET:
        *consumed = pos + len;
        return SE_FINISHED;
      default:  // blank
        pos += len;
        break;
    }
  }
}

// Reads an expression: a chain of steps and groups joined by connectors
// (a connector's right operand, and a step that continues a path, is a
// new node of the chain). 0 at the end of the text or at a ")" (consumed
// in a group), or an error.
int S_read_expr(DB_XpathContext *ctx, const SE_WCHAR *text, const SE_WCHAR *prefix, int in_group,
                DB_XpathExpr **slot, int32_t *consumed) {
  DepthGuard depth(ctx);
  if (depth.too_deep()) return S_fail(ctx, SE_XPATH_SYNTAX, kSubExpression, 0, consumed);
  db_xpath_freeExpr(slot);  // a slot read into again gives up what it held
  DB_XpathExpr *e = S_new_node(slot);
  if (!e) return SE_OUT_OF_MEMORY;
  std::u16string prefix_path(prefix ? prefix : u"");
  int32_t pos = S_skip_blanks(text), len = 0, used = 0;
  int state = E_START;
  bool read_one = false;
  for (;;) {
    int rc = S_read_next_token(ctx, text + pos, &len);
    if (rc != SE_SUCCESS) return S_fail(ctx, SE_XPATH_SYNTAX, kSubExpression, pos + len, consumed);
    if (!(ctx->token_kind & kExprAllowed[state]))
      return S_fail(ctx, SE_XPATH_SYNTAX, kSubExpression, pos + len, consumed);
    switch (ctx->token_kind) {
      case T_TAG:
        if (!read_one) {
          std::u16string path = prefix_path + ctx->token;
          if (path.size() >= DB_XPATH_PATH_UNITS)
            return S_fail(ctx, SE_XPATH_SYNTAX, kSubExpression, pos + len, consumed);
          db_wcopy(e->path, DB_XPATH_PATH_UNITS, path.c_str());
          if (!db_xpath_wildcard(e->path)) ctx->wildcard = 0;
          int32_t at = 0;
          rc = db_xpath_validate_tag(ctx->conn, e->path, &at);
          if (rc != SE_SUCCESS) {
            int status = rc == SE_XPATH_UNSUPPORTED ? SE_XPATH_UNSUPPORTED : SE_XPATH_SYNTAX;
            if (rc == SE_OUT_OF_MEMORY) return rc;
            return S_fail(ctx, status, rc, pos + at - int32_t(prefix_path.size()), consumed);
          }
          pos += len;
          if (text[pos] == u'[') {
            pos += 1;
            rc = S_read_predicate(ctx, text + pos, e->path, 0, &e->pred, &used);
            pos += used;
            if (rc != SE_SUCCESS && rc != SE_FINISHED) return *consumed = pos, rc;
          }
        } else {
          // A path continued after its step: the continuation is the next
          // node, joined by AND, its path prefixed by this one's.
          if (ctx->token[0] != u'/' && ctx->token[0] != u'@')
            return S_fail(ctx, SE_XPATH_SYNTAX, kSubExpression, pos + len, consumed);
          e->connector = 1;
          prefix_path = e->path;
          if (!(e = S_new_node(&e->next))) return SE_OUT_OF_MEMORY;
          read_one = false;
          state = E_START;
          continue;  // the tag is read again as the new node's first
        }
        read_one = true;
        state = E_AFTER_TAG;
        break;
      case T_AND:
      case T_OR:
        prefix_path.clear();
        if (!(e = S_join(ctx, e, text, &pos, len))) return SE_OUT_OF_MEMORY;
        read_one = false;
        state = E_START;
        break;
      case T_OPEN_PAREN:
        if (!read_one) e->kind = 1;
        if (e->group) return S_fail(ctx, SE_XPATH_SYNTAX, kSubExpression, pos + len, consumed);
        pos += len;
        rc = S_read_expr(ctx, text + pos, nullptr, 1, &e->group, &used);
        pos += used;
        if (rc != SE_SUCCESS) return *consumed = pos, rc;
        state = E_AFTER_GROUP;
        break;
      case T_CLOSE_PAREN:
        if (in_group) pos += len;
        *consumed = pos;
        return SE_SUCCESS;
      case T_ALIAS:
        e->alias = 1;
        e->path[0] = 0;
        pos += len;
        rc = S_read_loc_alias(ctx, text + pos, &e->pred, &used);
        pos += used;
        if (rc != SE_SUCCESS) return *consumed = pos, rc;
        read_one = true;
        state = E_AFTER_ALIAS;
        break;
      case T_END:
        *consumed = pos;
        return SE_SUCCESS;
      default:  // blank
        pos += len;
        break;
    }
  }
}

}  // namespace

int db_xpath_validate_tag(DB_ConnectionRecord *, const SE_WCHAR *path, int32_t *position) {
  std::u16string p(path ? path : u"");
  size_t i = 0;
  bool doubled = false;
  if (p.compare(0, 2, u"//") == 0) {
    doubled = true;
    i = 2;
  } else if (!p.empty() && p[0] == u'/') {
    i = 1;
  }
  for (;;) {
    size_t start = i;
    while (i < p.size() && p[i] != u'/') {
      int n = S_tag_units(reinterpret_cast<const SE_WCHAR *>(p.c_str()) + i);
      if (n == 0) return *position = int32_t(i + 1), kSubExpression;
      i += size_t(n);
    }
    std::u16string step = p.substr(start, i - start);
    if (step.empty()) return *position = int32_t(i + 1), kSubEmptyStep;
    bool after_double = start >= 2 && p[start - 1] == u'/' && p[start - 2] == u'/';
    if ((step == u"*" && !(after_double && i == p.size())) || step == u".")
      return *position = int32_t(start + 1), SE_XPATH_UNSUPPORTED;
    if (i == p.size()) return *position = 0, SE_SUCCESS;
    if (i + 1 < p.size() && p[i + 1] == u'/') {
      if (doubled) return *position = int32_t(i + 1), kSubExpression;
      doubled = true;
      i += 2;
    } else {
      i += 1;
    }
  }
}

int db_get_indexed_tag_type(DB_ConnectionRecord *conn, const SE_WCHAR *path, int32_t index_id,
                            int32_t *data_type) {
  *data_type = 0;
  DB_XmlColumnCache *cache = conn ? conn->xml_column_cache : nullptr;
  for (DB_XmlColumnEntry *e = cache ? cache->head : nullptr; e; e = e->next) {
    if (e->index.index_id != index_id) continue;
    for (int32_t i = 0; i < e->index.tag_count; i++)
      if (SES_wstrcmp(e->index.tags[i].tag_name, path) == 0) {
        *data_type = e->index.tags[i].data_type;
        return SE_SUCCESS;
      }
  }
  return SE_SUCCESS;
}

// A chain is freed in a loop, each node's group by recursion: the parser
// bounds the nesting of groups, not the length of chains.
void db_xpath_freePred(DB_XpathPred **slot) {
  if (!slot) return;
  for (DB_XpathPred *p = *slot; p;) {
    DB_XpathPred *next = p->next;
    db_xpath_freePred(&p->group);
    free(p->name);
    free(p->value);
    free(p);
    p = next;
  }
  *slot = nullptr;
}

void db_xpath_freeExpr(DB_XpathExpr **slot) {
  if (!slot) return;
  for (DB_XpathExpr *e = *slot; e;) {
    DB_XpathExpr *next = e->next;
    db_xpath_freePred(&e->pred);
    db_xpath_freeExpr(&e->group);
    free(e);
    e = next;
  }
  *slot = nullptr;
}

int db_xpath_parse(DB_XpathContext *ctx, const SE_WCHAR *text) {
  if (!text) return SE_INVALID_POINTER;
  if (!text[0]) return SE_SUCCESS;
  int32_t consumed = 0;
  int rc = S_read_expr(ctx, text, nullptr, 0, &ctx->root, &consumed);
  int32_t length = int32_t(SES_wstrlen(text));
  if (rc == SE_SUCCESS && consumed == length) return SE_SUCCESS;
  if (!ctx->error.message[0]) {
    int32_t upto = consumed < length ? consumed : length;
    int32_t from = upto > 255 ? upto - 255 : 0;
    std::u16string message(text + from, size_t(upto - from));
    db_wcopy(ctx->error.message, DB_ERROR_MESSAGE_UNITS, message.c_str());
  }
  db_xpath_freeExpr(&ctx->root);
  if (rc == SE_SUCCESS) {
    ctx->error.status = SE_XPATH_SYNTAX;
    return SE_XPATH_SYNTAX;
  }
  return rc;
}

extern "C" {

int DB_xpath_validate_tag(DB_ConnectionRecord *conn, const SE_WCHAR *path) try {
  if (!conn || !path) return SE_INVALID_POINTER;
  int32_t at = 0;
  int rc = db_xpath_validate_tag(conn, path, &at);
  if (rc == SE_SUCCESS) return SE_SUCCESS;
  DB_ExtendedErrorRecord x{};
  x.status = SE_XPATH_SYNTAX;
  x.dbms_error = rc;
  int32_t from = at > 255 ? at - 255 : 0;
  std::u16string message(path + from, size_t(at - from));
  db_wcopy(x.message, DB_ERROR_MESSAGE_UNITS, message.c_str());
  db_instance_set_xerr(conn, &x);
  return SE_XPATH_SYNTAX;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_xmlindex_validate_datatype(DB_ConnectionRecord *conn, int32_t data_type) try {
  if (data_type >= 1 && data_type <= 3) return SE_SUCCESS;
  if (conn) {
    DB_ExtendedErrorRecord x{};
    x.status = SE_INVALID_XML_TAG_TYPE;
    std::u16string message = db_wformat("%d", data_type);
    db_wcopy(x.message, DB_ERROR_MESSAGE_UNITS, message.c_str());
    db_instance_set_xerr(conn, &x);
  }
  return SE_INVALID_XML_TAG_TYPE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
