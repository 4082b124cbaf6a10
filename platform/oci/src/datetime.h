// Dates and timestamps between the server's ISO text, Oracle's 7-byte DATE,
// OCIDate, and Oracle's default display formats.
//  - DATE bytes: century+100, year-of-century+100, month, day, hour+1,
//    minute+1, second+1; a BC year stores 100-century and 100-year.
//  - Years are Oracle's: negative for BC, no year 0 (the server's "44 BC"
//    is year -44).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace oci_pg {

struct DateTime {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int nanos = 0;
  bool has_tz = false;
  int tz_minutes = 0;
};

// Server text ("2024-01-02 03:04:05.25", "0044-03-15 BC", "2024-01-02",
// with a "+01:00" zone for timestamptz, "+00:09:21" read to the nearest
// minute with the time moved by as much). False on anything else.
bool parse_server_datetime(std::string_view s, DateTime &d);

// Text the server reads for a timestamp ("YYYY-MM-DD HH:MI:SS[.ffffff][ BC]").
std::string server_datetime_text(const DateTime &d, bool with_fraction);

// Client text of a date: the server's ISO form or Oracle's DD-MON-RR[RR].
bool parse_client_datetime(std::string_view s, DateTime &d);

// 0 or the Oracle error number of an invalid date (1843 month, 1847 day...).
int check_datetime(const DateTime &d);

void datetime_to_oracle_date(const DateTime &d, unsigned char out[7]);
// 0 or an Oracle error number for bytes that are no valid DATE.
int oracle_date_to_datetime(const unsigned char in[7], DateTime &d);

// An Oracle date format model (the session's NLS_DATE_FORMAT) read once:
// its elements in order, literal text between them.
struct DateFormat {
  struct Item {
    int elem = 0;      // one of the format elements (datetime.cpp), 0: literal
    int letters = 0;   // MON/MONTH/DAY/DY/AM: 0 upper, 1 capitalized, 2 lower
    bool fill = true;  // pad numbers and names (FM turns it off and on)
    std::string text;  // a literal's text
    int digits = 0;    // FF1..FF9: fractional digits (0: FF, six)
  };
  std::vector<Item> items;
};
// Null for a model Oracle refuses (ORA-01821 "date format not recognized").
std::shared_ptr<const DateFormat> compile_date_format(std::string_view model);
// The date as the model renders it; a null model is DD-MON-RR.
std::string format_date(const DateTime &d, const DateFormat *f);

// The session's models of DATE, TIMESTAMP and TIMESTAMP WITH TIME ZONE
// values as text (ALTER SESSION SET NLS_DATE_FORMAT, NLS_TIMESTAMP_FORMAT,
// NLS_TIMESTAMP_TZ_FORMAT); a null model is Oracle's default.
struct NlsFormats {
  std::shared_ptr<const DateFormat> date, timestamp, timestamp_tz;
};

// Oracle's default renderings: "02-JAN-24" and "02-JAN-24 03.04.05.250000 AM".
std::string oracle_date_text(const DateTime &d);
std::string oracle_timestamp_text(const DateTime &d);

}  // namespace oci_pg
