// The server's reading of SQL text (server_text.cpp): comments as the
// server delimits them (nested, "--" and "/*" anywhere outside quoted
// text), literals, bodies, statements and parentheses, cases as a table;
// the hint comments both readings end alike; and a table of texts put to
// the real server and to the reading, which must agree.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qel_test_db.h"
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
      {"escape string", "a = E'x\\' OR 1=1 --' ; b", {}, {"x' OR 1=1 --"}, 2, 0, true, true},
      {"escape string's escapes", "E'\\x41\\101\\u0041\\t\\q'", {}, {"AAA\tq"}, 1, 0, true, true},
      {"escape string continued on the next line",
       "a = E'x' --\n'\\' OR 1=1 --' ; b",
       {"--"},
       {"x' OR 1=1 --"},
       2,
       0,
       true,
       true},
      {"continued after a line comment", "'a'\n-- c\n\r 'b'", {"-- c"}, {"ab"}, 1, 0, true, true},
      {"no continuation on one line", "'a' 'b'", {}, {"a", "b"}, 1, 0, true, true},
      {"no continuation over a block comment",
       "'a' /* c */\n'b'",
       {"/* c */"},
       {"a", "b"},
       1,
       0,
       true,
       true},
      {"name ending in e before a literal",
       "a = abe'x\\' OR (1=1 --'",
       {"--'"},
       {"x\\"},
       1,
       1,
       true,
       true},
      {"dollar quote", "DO $oci$ -- ; ( $oci$; SELECT $1", {}, {}, 2, 0, true, true},
      {"dollar quote after a number", "SELECT 1$$ ' $$, ('x'", {}, {"x"}, 1, 1, true, true},
      {"dollar quote after a placeholder", "SELECT $12$$ -- $$", {}, {}, 1, 0, true, true},
      {"a name goes on over dollars", "SELECT x1$$ ' $$'", {}, {" $$"}, 1, 0, true, true},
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

// The bodies a text quotes with dollars, the code around its quoted text,
// and plain strings read as a session that does not conform to the
// standard reads them.
TEST(ServerText, BodiesCodeAndTheOtherSessionsReading) {
  oci_pg::ServerReading r = oci_pg::server_reading("DO $oci$ BEGIN '--' $x$ y $x$ END $oci$; 'z'");
  EXPECT_EQ(r.bodies, std::vector<std::string>{" BEGIN '--' $x$ y $x$ END "});
  EXPECT_EQ(r.code, "DO  ;  ");
  const char *text = "a = 'x\\' AND b <> '--' OR c = '\\\\'";
  EXPECT_EQ(oci_pg::server_reading(text).literals, (std::vector<std::string>{"x\\", "--", "\\\\"}));
  oci_pg::ServerReading off = oci_pg::server_reading(text, true);
  EXPECT_EQ(off.literals, std::vector<std::string>{"x' AND b <> "});
  EXPECT_EQ(off.comments, std::vector<std::string>{"--' OR c = '\\\\'"});
  // Bit and Unicode strings take no escapes whatever the session.
  EXPECT_EQ(oci_pg::server_reading("X'1\\' || U&'a\\'", true).literals,
            (std::vector<std::string>{"1\\", "a\\"}));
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

// One superuser session of the test's database.
class ServerReads : public ::testing::Test {
 protected:
  void SetUp() override {
    pg_ = PQconnectdb(qeltest::super_conninfo().c_str());
    ASSERT_EQ(PQstatus(pg_), CONNECTION_OK) << PQerrorMessage(pg_);
  }
  void TearDown() override { PQfinish(pg_); }

  // What the server reads in sql, a SELECT of string literals: the values
  // of the row it selects, or where it stops ("!", the place, and the
  // token it stops at, or "open" for a literal it finds not closed).
  std::vector<std::string> server(const std::string &sql) {
    PGresult *r = PQexec(pg_, sql.c_str());
    std::vector<std::string> out;
    if (PQresultStatus(r) == PGRES_TUPLES_OK) {
      for (int c = 0; c < PQnfields(r); ++c) out.push_back(PQgetvalue(r, 0, c));
    } else {
      const char *at = PQresultErrorField(r, PG_DIAG_STATEMENT_POSITION);
      const std::string m = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
      const size_t open = m.find('"'), close = m.rfind('"');
      out.push_back("!" + std::to_string(at ? std::atoi(at) - 1 : -1) + " " +
                    (m.rfind("unterminated", 0) == 0 ? std::string("open")
                     : open < close                  ? m.substr(open + 1, close - open - 1)
                                                     : m));
    }
    PQclear(r);
    return out;
  }

  // The same as the reading gives it: the values of the literals, or the
  // token (a literal or a body) that opens where the server stopped.
  static std::vector<std::string> reading(const std::string &sql, bool plain_backslash,
                                          const std::vector<std::string> &server) {
    if (server.size() != 1 || server[0].rfind('!', 0) != 0)
      return oci_pg::server_reading(sql, plain_backslash).literals;
    const size_t at = size_t(std::atoi(server[0].c_str() + 1));
    if (at >= sql.size()) return {"! past the text"};
    bool closed = true;
    size_t end = oci_pg::server_skipped_end(sql, at);
    if (end == at && sql[at] == '\'')
      end = oci_pg::server_quoted_end(
          sql, at, plain_backslash || oci_pg::server_escape_string_at(sql, at), &closed);
    return {"!" + std::to_string(at) + " " + (closed ? sql.substr(at, end - at) : "open")};
  }

  PGconn *pg_ = nullptr;
};

// The forms where the two readings once parted, and their neighbours: a
// dollar quote right after a number or a placeholder, a string continued
// on a later line (an E'' string's continuation with its escapes), each
// put to the server and to server_reading, in a session that takes plain
// strings as the standard says and in one that does not.
TEST_F(ServerReads, TheServerAndTheReadingAgree) {
  const struct {
    const char *name;
    const char *sql;
  } cases[] = {
      {"dollar quote after a number", "SELECT 1$$a'b$$"},
      {"dollar quote after a decimal", "SELECT 1.5$$ ' $$"},
      {"dollar quote after a placeholder", "SELECT $1$$x' $$"},
      {"dollars going on in a name", "SELECT 'x' AS a$$b"},
      {"escape string continued", "SELECT E'a' \n'\\' OR 1=1 --'"},
      {"continued after a line comment", "SELECT 'a' -- c\n'b'"},
      {"continued before a line comment", "SELECT 'a'\n-- c\n'b'"},
      {"continued after a carriage return", "SELECT 'a'\r'b', 'c'"},
      {"no continuation over a block comment", "SELECT 'a' /* c */\n'b'"},
      {"no continuation on one line", "SELECT 'a' 'b'"},
      {"escapes", "SELECT E'\\x41\\101\\u0041\\t\\q'"},
      {"a backslash in a plain string", "SELECT 'x\\', 'y'"},
      {"a backslash before the quote", "SELECT 'x\\' , '--', 'y'"},
  };
  for (const char *conforming : {"on", "off"}) {
    PQclear(PQexec(pg_, (std::string("SET standard_conforming_strings = ") + conforming).c_str()));
    PQclear(PQexec(pg_, "SET escape_string_warning = off"));
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", standard_conforming_strings " + conforming);
      const std::vector<std::string> s = server(c.sql);
      EXPECT_EQ(reading(c.sql, conforming[1] == 'f', s), s);
    }
  }
}

}  // namespace
