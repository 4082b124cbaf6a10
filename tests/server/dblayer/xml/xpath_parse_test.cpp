// The XPath subset parser: texts accepted and refused with their statuses
// and sub-codes, the shape of the trees it builds, and the tag path check.
#include <gtest/gtest.h>

#include <string>

#include "qel_string.h"
#include "xml_internal.h"

namespace {

struct Parsed {
  int status;
  int sub;
  int wildcard;
  std::u16string message;
  std::string tree;
};

std::string S_narrow(const SE_WCHAR *w) {
  std::string out;
  for (; w && *w; w++) out += char(*w);
  return out;
}

std::string S_pred(const DB_XpathPred *p) {
  std::string out;
  for (; p; p = p->next) {
    if (p->kind == 1)
      out += "(" + S_pred(p->group) + ")";
    else
      out += std::string(p->attribute ? "@" : "") + S_narrow(p->name) + "#" +
             std::to_string(p->op) + "#" + S_narrow(p->value) + "#" + std::to_string(p->value_type);
    if (p->connector) out += p->connector == 1 ? " & " : " | ";
  }
  return out;
}

std::string S_expr(const DB_XpathExpr *e) {
  std::string out;
  for (; e; e = e->next) {
    if (e->kind == 1)
      out += "(" + S_expr(e->group) + ")";
    else
      out +=
          (e->alias ? "alias" : S_narrow(e->path)) + (e->pred ? "[" + S_pred(e->pred) + "]" : "");
    if (e->connector) out += e->connector == 1 ? " & " : " | ";
  }
  return out;
}

Parsed S_parse(const std::u16string &text, int32_t index_id = 7) {
  DB_XpathContext ctx{};
  ctx.index_id = index_id;
  ctx.report = 1;
  ctx.wildcard = 1;
  Parsed p{};
  p.status = db_xpath_parse(&ctx, text.c_str());
  p.sub = ctx.error.dbms_error;
  p.wildcard = ctx.wildcard;
  p.message = ctx.error.message;
  p.tree = S_expr(ctx.root);
  db_xpath_freeExpr(&ctx.root);
  return p;
}

TEST(XpathParse, AcceptedTextsAndTheirTrees) {
  struct Case {
    const char16_t *text;
    const char *tree;
  } cases[] = {
      {u"/a/b", "/a/b"},
      {u"/a/b[c]", "/a/b[c#0##0]"},
      {u"/a/b[c = 1]", "/a/b[c#3#1#1]"},
      {u"/a[b = 12L]", "/a[b#3#12#1]"},
      {u"/a[b = 'x' and c = \"y\"]", "/a[b#3#x#2 & c#3#y#2]"},
      {u"/a[b > 1 AND b < 5]", "/a[b#8#1#1 & b#6#5#1]"},
      {u"/a/b[(c = 1 or d = 2)]", "/a/b[(c#3#1#1 | d#3#2#1)]"},
      {u"/a/b[(c = 1 and d = 2)]", "/a/b[(c#3#1#1 & d#3#2#1)]"},
      {u"/a[b = 1] and /c[d = 2] or /e", "/a[b#3#1#1] & /c[d#3#2#1] | /e"},
      {u"/a[b = 1] | /e", "/a[b#3#1#1] | /e"},
      {u"/a[CONTAINS(b, 5)]", "/a[b#9#5#2]"},
      {u"/a[CONTAINS( @b,  'x')]", "/a[@b#9#x#2]"},
      {u"/a[CONTAINS(b,12L)]", "/a[b#9#12#2]"},
      {u"/a[@n != 'v']", "/a[@n#4#v#2]"},
      {u"location_alias(3)", "alias[3#0##0]"},
      {u"location_alias(3) = \"x\"", "alias[3#3#x#2]"},
      {u"( /a or /b ) and /c", "(/a | /b) & /c"},
      {u"/a[b = 'and']", "/a[b#3#and#2]"},
      {u"", ""},
  };
  for (const Case &c : cases) {
    Parsed p = S_parse(c.text);
    EXPECT_EQ(p.status, 0) << S_narrow(c.text) << " sub " << p.sub;
    EXPECT_EQ(p.tree, c.tree) << S_narrow(c.text);
  }
}

TEST(XpathParse, RefusedTextsWithTheirCodes) {
  struct Case {
    const char16_t *text;
    int status;
    int sub;
    int32_t index_id;
  } cases[] = {
      {u"/a/b [c = 1]", -345, -356, 7},
      {u"/a/b[c = 1", -345, -352, 7},
      {u"/a[b = abc]", -345, -352, 7},
      {u"/a[b ~ 1]", -345, -353, 7},
      {u"/a[b > 'x']", -346, -346, 7},
      {u"/a[CONTAINS(b 1)]", -345, -354, 7},
      // The comma follows the name, and the ")" the value, without a blank.
      {u"/a[CONTAINS(b , 1)]", -345, -354, 7},
      {u"/a[CONTAINS(b, 1 )]", -345, -354, 7},
      {u"/a[CONTAINS[b, 1]]", -345, -354, 7},
      {u"/a[CONTAINS(b, abc)]", -345, -354, 7},
      {u"location_alias(3) = 'x'", -345, -356, 7},
      {u"location_alias(x)", -345, -351, 7},
      {u"/a//b//c", -345, -356, 7},
      {u"/a[b = 1]/c", -345, -356, 7},
      {u"/a/*", -346, -346, 7},
      {u"/a/", -345, -355, 7},
      {u"/a)", -345, 0, 7},
      {u"/a['x", -345, -352, 7},
      {u"/a[b\xD800 = 1]", -345, 0, 7},
      {u"/a[b = 'x']", -370, 0, 0},
      // An element read over an earlier one of the same predicate (the
      // earlier name was once lost).
      {u"/a/b[c = 2 and d\u00d1v= \"\u00a0\"(xro ] //*[CONTAINS(e, 5)] ) and location_alias(", -345,
       0, 7},
  };
  for (const Case &c : cases) {
    Parsed p = S_parse(c.text, c.index_id);
    EXPECT_EQ(p.status, c.status) << S_narrow(c.text);
    if (c.sub) {
      EXPECT_EQ(p.sub, c.sub) << S_narrow(c.text);
    }
    EXPECT_EQ(p.tree, "") << S_narrow(c.text);
  }
  // Left-over text: the message holds the text up to the parenthesis.
  EXPECT_EQ(S_narrow(S_parse(u"/a)").message.c_str()), "/a");
  // A tag of a letter beyond the basic plane is a tag.
  EXPECT_EQ(S_parse(u"/a[b\U00010400 = 1]").status, 0);
  // Without an index, a wildcard step or a number still parse.
  EXPECT_EQ(S_parse(u"//*[b = 'x']", 0).status, 0);
  EXPECT_EQ(S_parse(u"/a[b = 5]", 0).status, 0);
}

std::u16string S_repeat(const std::u16string &s, size_t n) {
  std::u16string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; i++) out += s;
  return out;
}

// The elements and steps of a chain, counted without recursion.
size_t S_chain_length(const DB_XpathExpr *e) {
  size_t n = 0;
  for (; e; e = e->next) n++;
  return n;
}
size_t S_chain_length(const DB_XpathPred *p) {
  size_t n = 0;
  for (; p; p = p->next) n++;
  return n;
}

// Texts built to exhaust the readers: nesting is refused with a syntax
// error at any depth past the limit, chains of any length are read, and
// numbers that are no finite value are refused.
TEST(XpathParse, HostileNestingChainsAndNumbers) {
  const size_t kDeep = 100000;
  struct Refused {
    const char *name;
    std::u16string text;
    int status;
    int sub;
  } refused[] = {
      {"groups around a step", S_repeat(u"(", kDeep) + u"/r[n > 1]" + S_repeat(u")", kDeep), -345,
       -356},
      {"groups in a predicate",
       u"/r[" + S_repeat(u"(", kDeep) + u"n > 1" + S_repeat(u")", kDeep) + u"]", -345, -352},
      {"5,000 open groups", S_repeat(u"(", 5000), -345, -356},
      // The expression is level 1; each group and each predicate one more.
      {"one group past the limit", S_repeat(u"(", 32) + u"/a " + S_repeat(u")", 32), -345, -356},
      {"a predicate past the limit", S_repeat(u"(", 31) + u"/a[b = 1]" + S_repeat(u")", 31), -345,
       -352},
      {"predicate group past the limit",
       u"/r[" + S_repeat(u"(", 31) + u"n > 1" + S_repeat(u")", 31) + u"]", -345, -352},
      {"inf", u"/a[b = inf]", -345, -352},
      {"-inf", u"/a[b > -inf]", -345, -352},
      {"nan", u"/a[b = nan]", -345, -352},
      {"overflowing exponent", u"/a[b < 1e999]", -345, -352},
      {"hexadecimal overflow", u"/a[b < 0x1p99999]", -345, -352},
      {"alias value inf", u"location_alias(3) = inf", -345, -356},
  };
  for (const Refused &c : refused) {
    Parsed p = S_parse(c.text);
    EXPECT_EQ(p.status, c.status) << c.name;
    EXPECT_EQ(p.sub, c.sub) << c.name;
    EXPECT_EQ(p.tree, "") << c.name;
  }
  struct Accepted {
    const char *name;
    std::u16string text;
    size_t steps, elements;  // of the top chain and the first step's predicate
  } accepted[] = {
      {"groups at the limit", S_repeat(u"(", 31) + u"/a " + S_repeat(u")", 31), 1, 0},
      {"groups and a predicate at the limit",
       S_repeat(u"(", 30) + u"/a[b = 1]" + S_repeat(u")", 30), 1, 1},
      {"predicate groups at the limit",
       u"/r[" + S_repeat(u"(", 30) + u"n > 1" + S_repeat(u")", 30) + u"]", 1, 1},
      {"three conditions", u"/r[n > 1 and n > 1 and n > 1]", 1, 3},
      {"four conditions", u"/r[n > 1 or n < 5 and n != 3 or n = 9]", 1, 4},
      {"100,000 and-ed conditions", u"/r[n > 1" + S_repeat(u" and n > 1", kDeep) + u"]", 1,
       kDeep + 1},
      {"100,000 or-ed steps", u"/a" + S_repeat(u" or /a", kDeep), kDeep + 1, 0},
      {"a finite large number", u"/a[b < 1e300]", 1, 1},
  };
  for (const Accepted &c : accepted) {
    DB_XpathContext ctx{};
    ctx.index_id = 7;
    ctx.report = 1;
    ctx.wildcard = 1;
    EXPECT_EQ(db_xpath_parse(&ctx, c.text.c_str()), 0) << c.name << " sub " << ctx.error.dbms_error;
    const DB_XpathExpr *first = ctx.root;
    while (first && first->kind == 1) first = first->group;
    EXPECT_EQ(S_chain_length(first), c.steps) << c.name;
    if (c.elements) {
      EXPECT_EQ(S_chain_length(first ? first->pred : nullptr), c.elements) << c.name;
    }
    db_xpath_freeExpr(&ctx.root);
  }
  EXPECT_EQ(S_parse(u"/r[n > 1 and n > 2 and n > 3]").tree, "/r[n#8#1#1 & n#8#2#1 & n#8#3#1]");
  EXPECT_EQ(S_parse(u"/r[(n > 1) and n > 2 or n = 3]").tree, "/r[(n#8#1#1) & n#8#2#1 | n#3#3#1]");
}

TEST(XpathParse, WildcardFlag) {
  EXPECT_EQ(S_parse(u"//*[b = 1]").wildcard, 1);
  EXPECT_EQ(S_parse(u"//*[b = 1] or /a").wildcard, 0);
}

TEST(XpathParse, TagPaths) {
  struct Case {
    const char16_t *path;
    int status;
    int32_t position;
  } cases[] = {
      {u"/a/b:c", 0, 0},
      {u"//a/b", 0, 0},
      {u"a/b", 0, 0},
      {u"/a//*", 0, 0},
      {u"/a/b c", -356, 5},
      {u"/a//b//c", -356, 6},
      {u"/a/", -355, 4},
      {u"/a/.", -346, 4},
      {u"/a/*/b", -346, 4},
      // Beyond the basic plane a step takes letters (a pair tested as its
      // code point), not other signs, nor a surrogate standing alone.
      {u"/a/b\U00010400", 0, 0},
      {u"/a/\U0001F600", -356, 4},
      {u"/a/\xD800"
       u"b",
       -356, 4},
      {u"/a/b\xDC00", -356, 5},
  };
  for (const Case &c : cases) {
    int32_t at = 0;
    EXPECT_EQ(db_xpath_validate_tag(nullptr, c.path, &at), c.status) << S_narrow(c.path);
    if (c.status) {
      EXPECT_EQ(at, c.position) << S_narrow(c.path);
    }
  }
  EXPECT_EQ(S_compare_tag_value(u"red green", u"GREEN blue"), 0);
  EXPECT_EQ(S_compare_tag_value(u"red", u"reddish"), -1);
}

}  // namespace
