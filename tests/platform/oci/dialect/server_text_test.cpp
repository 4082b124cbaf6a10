// The server's reading of SQL text (server_text.cpp): comments as the
// server delimits them (nested, "--" and "/*" anywhere outside quoted
// text), literals, statements and parentheses, cases as a table; and the
// hint comments both readings end alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_text.h"

namespace {

TEST(ServerText, WhatTheServerReads) {
  const struct {
    const char *name;
    const char *sql;
    std::vector<std::string> comments;
    std::vector<std::string> literals;
    size_t statements;
    long depth;
    bool balanced, closed;
  } cases[] = {
      {"plain", "SELECT 'a''b', \"x\"\"y\" FROM t", {}, {"a'b"}, 1, 0, true, true},
      {"two signs", "SELECT - -1, --1\n+ 2", {"--1"}, {}, 1, 0, true, true},
      {"line comment to a carriage return", "a --x\rb", {"--x"}, {}, 1, 0, true, true},
      {"dashes in an operator run", "a +--1\nb", {"--1"}, {}, 1, 0, true, true},
      {"star-slash in an operator run", "a */* x */ b", {"/* x */"}, {}, 1, 0, true, true},
      {"a nested comment", "a /* x /* y */ z */ b", {"/* x /* y */ z */"}, {}, 1, 0, true, true},
      {"a comment opened by the star of its end",
       "SELECT /*+ x /*/ 'a */ */ 1, 2 --'",
       {"/*+ x /*/ 'a */ */", "--'"},
       {},
       1,
       0,
       true,
       true},
      {"stars before the end", "a /*+ x **/ b", {"/*+ x **/"}, {}, 1, 0, true, true},
      {"comment left open", "a /* x /*/ b */", {"/* x /*/ b */"}, {}, 1, 0, true, false},
      {"escape string", "a = E'x\\' OR 1=1 --' ; b", {}, {"x\\' OR 1=1 --"}, 2, 0, true, true},
      {"name ending in e before a literal",
       "a = abe'x\\' OR (1=1 --'",
       {"--'"},
       {"x\\"},
       1,
       1,
       true,
       true},
      {"dollar quote", "DO $oci$ -- ; ( $oci$; SELECT $1", {}, {}, 2, 0, true, true},
      {"a name holding dollars", "SELECT a$b$ FROM t -- x", {"-- x"}, {}, 1, 0, true, true},
      {"literal left open", "a = 'x", {}, {}, 1, 0, true, false},
      {"parentheses", "(a)) OR ((b", {}, {}, 1, 1, false, true},
      {"empty statements", " ; ;SELECT 1;", {}, {}, 1, 0, true, true},
  };
  for (const auto &c : cases) {
    oci_pg::ServerReading r = oci_pg::server_reading(c.sql);
    EXPECT_EQ(r.comments, c.comments) << c.name;
    EXPECT_EQ(r.literals, c.literals) << c.name;
    EXPECT_EQ(r.statements, c.statements) << c.name;
    EXPECT_EQ(r.depth, c.depth) << c.name;
    EXPECT_EQ(r.balanced, c.balanced) << c.name;
    EXPECT_EQ(r.closed, c.closed) << c.name;
  }
}

TEST(ServerText, HintsBothReadingsEndAlike) {
  const struct {
    const char *comment;
    bool hint;
  } cases[] = {
      {"/*+ INDEX(t i) */", true}, {"/*+ x **/", true},       {"/*+*/", true},  {"/* x */", false},
      {"/*+ x /*/", false},        {"/*+ /* x */ */", false}, {"--+ x", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(oci_pg::server_comment_is_hint(c.comment), c.hint) << c.comment;
}

}  // namespace
