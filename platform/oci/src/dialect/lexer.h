// The translator's names for the shared Oracle SQL tokenizer of the host
// core library (qel_sqllex.h): the translator reads statement text exactly
// as the database layer's checks of host conditions do.
#pragma once

#include "qel_sqllex.h"

namespace oci_pg {

using qel_sql::Tok;
using qel_sql::Token;
using XlatError = qel_sql::SqlError;
using qel_sql::lex;
using qel_sql::lex_line_col;

}  // namespace oci_pg
