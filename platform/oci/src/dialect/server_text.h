// How the server reads SQL text the translator wrote: where its string
// literals, quoted names, dollar-quoted bodies and comments begin and end
// (comments nest, "--" and "/*" open one wherever they stand outside quoted
// text, E'' strings take backslash escapes, a literal goes on in quoted
// text on a later line), and what a whole text holds.
// The one reading of the server's side: the translator checks its own
// output with it, and the runtime finds its placeholders and literals by
// it. Not here: the Oracle side (the host core library's tokenizer,
// qel_sqllex.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace oci_pg {

// A character of a name the server reads unquoted ('$' included).
bool server_ident_char(char c);

// Whether the "$" at `at` begins a token of its own (a placeholder or a
// dollar-quoted body) rather than going on in a name: after anything but a
// name's characters, and after a number or a placeholder ("1$$x$$" and
// "$1$$x$$" are each two tokens to the server).
bool server_dollar_opens(std::string_view sql, size_t at);

// Whether the quote at `at` opens an E'' string (an E or e just before it
// that is no part of a longer name).
bool server_escape_string_at(std::string_view sql, size_t at);

// The end of the quoted text opened at `at` (a string or a quoted name;
// `backslash`: an E'' string, where a backslash escapes the next byte),
// the continuations of a string included; the text's size when it is not
// closed, which *closed (when given) tells.
size_t server_quoted_end(std::string_view sql, size_t at, bool backslash, bool *closed = nullptr);

// The end of the comment or dollar-quoted text opened at `at`, or `at`
// when none opens there; the text's size when it is not closed.
size_t server_skipped_end(std::string_view sql, size_t at);

// What the server reads in a whole text.
struct ServerReading {
  std::vector<std::string> comments;  // each as written, its delimiters included
  // The values of string literals ('' read as ', an E'' string's escapes
  // read, continuations joined).
  std::vector<std::string> literals;
  std::vector<std::string> bodies;  // the texts of the closed dollar-quoted bodies, in order
  std::string code;       // the text with each literal, quoted name, comment and body a blank
  size_t statements = 0;  // statements a ";" outside quoted text separates
  long depth = 0;         // parentheses opened and not closed at the end
  bool balanced = true;   // no ")" closes more than was opened
  bool closed = true;     // every literal, name and comment is closed
};
// plain_backslash: read plain strings as a session that does not conform
// to the standard reads them (standard_conforming_strings off: a
// backslash escapes in them as in E'' strings).
ServerReading server_reading(std::string_view sql, bool plain_backslash = false);

// Whether the server reads comment (as server_reading gives it) as one
// hint comment that Oracle reads alike: "/*+", a body without "/*", and
// the "*/" that ends it.
bool server_comment_is_hint(std::string_view comment);

}  // namespace oci_pg
