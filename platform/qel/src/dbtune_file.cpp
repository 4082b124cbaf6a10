// Dbtune files (qel_dbtune_file.h): the line parser, the file reader and
// writer over it, the list release and the system-table storage reader.
//
// The parser reads through a bounded cursor over the caller's bytes, never
// past len, and allocates only for items it has accepted; every failure
// frees what was built. Lists are built in std::vector and copied into the
// one-allocation layout only once the whole text has parsed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "qel_convert.h"
#include "qel_dbtune_file.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Turns text of keyword blocks into an array of C records and back, and picks system-table storage
// clauses out of such a file. The text is split at newlines; S_parse_line adds each line to a
// vector of Keyword, with the open flag carrying the block state from line to line, and
// S_make_list copies the vector into C memory. The file reader loads the whole file and hands it
// to the parser, and the sysconfig reader builds on the file reader. A returned list belongs to
// the caller, who releases it with SES_dbtunekeywordinfo_free_list and the same count.
constexpr size_t kMaxNameBytes = SE_DBTUNE_NAME_UNITS - 1;
constexpr size_t kMaxValueBytes = SE_DBTUNE_VALUE_UNITS * 3;  // UTF-8 bytes of 8000 units at most

struct Param {
  std::string name;
  std::u16string value;
};
struct Keyword {
  std::string name;
  std::vector<Param> params;
};

// Counting '\r' as a blank lets S_trim drop it, so lines ending in CR LF parse like those ending
// in LF.
bool S_is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view S_trim(std::string_view s) {
  while (!s.empty() && S_is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && S_is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Admits ASCII only, which is what lets S_widen_name turn each byte into one unit without
// decoding. The colon is accepted in keywords but not in parameter names.
bool S_is_name(std::string_view s, bool keyword) {
  if (s.empty() || s.size() > kMaxNameBytes) return false;
  for (char c : s) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || (keyword && c == ':');
    if (!ok) return false;
  }
  return true;
}

bool S_to_utf16(std::string_view text, std::u16string *out) {
  // The conversion stops at a terminator, which a view does not have, hence the copy. One unit per
  // byte is enough room, since UTF-8 never takes fewer bytes than UTF-16 takes units.
  std::string copy(text);
  std::vector<SE_WCHAR> units(copy.size() + 1);
  LONG n = SES_WCharsFromAChars(units.data(), copy.c_str(), -1);
  // With count -1 the terminator is converted and counted too: "abc" gives n = 4, of which three
  // units are kept.
  if (n < 1 || static_cast<size_t>(n - 1) > SE_DBTUNE_VALUE_UNITS) return false;
  out->assign(units.data(), static_cast<size_t>(n - 1));
  return true;
}

// The value of a parameter line after its name; false when malformed.
bool S_parse_value(std::string_view rest, std::u16string *value) {
  rest = S_trim(rest);
  if (rest.size() > kMaxValueBytes) return false;
  if (!rest.empty() && rest.front() == '"') {
    // The size test refuses a lone quote, which would otherwise serve as both the opening and the
    // closing one. Quotes further inside are kept as they are, without any escape rule.
    if (rest.size() < 2 || rest.back() != '"') return false;
    rest = rest.substr(1, rest.size() - 2);
  }
  return S_to_utf16(rest, value);
}

// One line into the keywords; false for a syntax error.
bool S_parse_line(std::string_view line, std::vector<Keyword> *keywords, bool *open) {
  line = S_trim(line);
  // Blank lines and lines with a single # are skipped inside and outside a block; ## goes on to
  // open a keyword.
  if (line.empty() || (line[0] == '#' && (line.size() < 2 || line[1] != '#'))) return true;
  if (line.substr(0, 2) == "##") {
    std::string_view name = S_trim(line.substr(2));
    // Blocks do not nest: a second ## before END is a syntax error.
    if (*open || !S_is_name(name, true)) return false;
    keywords->push_back(Keyword{std::string(name), {}});
    *open = true;
    return true;
  }
  // Just these two spellings close a block; "End" would be read as a parameter name with an empty
  // value.
  if (line == "END" || line == "end") {
    if (!*open) return false;
    *open = false;
    return true;
  }
  if (!*open) return false;
  // The name runs to the first blank and the rest is the value: "B_STORAGE  TABLESPACE x" gives
  // B_STORAGE and "TABLESPACE x". A name alone is valid and has an empty value.
  size_t cut = 0;
  while (cut < line.size() && !S_is_blank(line[cut])) cut++;
  std::string_view name = line.substr(0, cut);
  Param p;
  if (!S_is_name(name, false) || !S_parse_value(line.substr(cut), &p.value)) return false;
  p.name = std::string(name);
  // A block is open here, so keywords holds at least the entry its ## line pushed.
  keywords->back().params.push_back(std::move(p));
  return true;
}

void S_widen_name(SE_WCHAR *dst, const std::string &name) {
  size_t i = 0;
  for (; i < name.size() && i < kMaxNameBytes; i++) dst[i] = static_cast<unsigned char>(name[i]);
  dst[i] = 0;
}

SE_WCHAR *S_wdup(const std::u16string &text) {
  SE_WCHAR *out = static_cast<SE_WCHAR *>(malloc((text.size() + 1) * sizeof(SE_WCHAR)));
  if (!out) return nullptr;
  memcpy(out, text.data(), text.size() * sizeof(SE_WCHAR));
  out[text.size()] = 0;
  return out;
}

// The one-allocation list of the parsed keywords; null when memory runs out.
SE_DBTUNE_KEYWORD_INFO **S_make_list(const std::vector<Keyword> &keywords) {
  size_t n = keywords.size();
  // An even number of pointer slots keeps the records behind them on a 16-byte boundary with
  // 8-byte pointers: three keywords take four slots, so records start at byte 32.
  size_t slots = n + (n % 2);
  void *block = calloc(1, slots * sizeof(void *) + n * sizeof(SE_DBTUNE_KEYWORD_INFO) + 1);
  if (!block) return nullptr;
  auto **list = static_cast<SE_DBTUNE_KEYWORD_INFO **>(block);
  auto *records = reinterpret_cast<SE_DBTUNE_KEYWORD_INFO *>(static_cast<char *>(block) +
                                                             slots * sizeof(void *));
  for (size_t i = 0; i < n; i++) {
    list[i] = &records[i];
    S_widen_name(records[i].keyword, keywords[i].name);
    const std::vector<Param> &params = keywords[i].params;
    if (params.empty()) continue;
    records[i].params =
        static_cast<SE_DBTUNE_PARAM *>(calloc(params.size(), sizeof(SE_DBTUNE_PARAM)));
    if (!records[i].params) {
      // The block was zeroed, so entries not reached yet are null and the release skips them.
      SES_dbtunekeywordinfo_free_list(list, static_cast<LONG>(n));
      return nullptr;
    }
    for (const Param &p : params) {
      SE_DBTUNE_PARAM &out = records[i].params[records[i].param_count];
      S_widen_name(out.name, p.name);
      out.config_string = S_wdup(p.value);
      if (!out.config_string) {
        SES_dbtunekeywordinfo_free_list(list, static_cast<LONG>(n));
        return nullptr;
      }
      // Raised only once the string is in place, so a release after a failure visits finished
      // parameters only.
      records[i].param_count++;
    }
  }
  return list;
}

std::string S_path(const SE_WCHAR *path) {
  // A unit needs at most three UTF-8 bytes (a surrogate pair takes four for two units); the extra
  // byte is for the terminator.
  std::string out(SES_wstrlen(path) * 3 + 1, '\0');
  LONG n = SES_ACharsFromWChars(out.data(), path, -1);
  out.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return out;
}

std::string S_utf8(const SE_WCHAR *text) { return text ? S_path(text) : std::string(); }

// Quotes are written where the parser would otherwise trim an outer blank or take a leading quote
// for a delimiter. An empty value needs none, as a bare name reads back as empty.
bool S_needs_quotes(const std::string &value) {
  return value.empty()
             ? false
             : S_is_blank(value.front()) || S_is_blank(value.back()) || value.front() == '"';
}

}  // namespace

extern "C" int SES_dbtuneinfo_parse(const char *text, size_t len, SE_DBTUNE_KEYWORD_INFO ***list,
                                    LONG *count, LONG *error_line) {
  if (!list || !count || (!text && len)) return SE_INVALID_POINTER;
  *list = nullptr;
  *count = 0;
  if (error_line) *error_line = 0;
  try {
    std::vector<Keyword> keywords;
    bool open = false;
    LONG line_no = 0;
    size_t at = 0;
    while (at < len) {
      size_t end = at;
      while (end < len && text[end] != '\n') end++;
      line_no++;
      std::string_view line(text + at, end - at);
      // A zero byte is refused because S_to_utf16 works on a terminated string and would cut the
      // value there.
      if (line.find('\0') != std::string_view::npos || !S_parse_line(line, &keywords, &open)) {
        if (error_line) *error_line = line_no;
        return SE_DBTUNE_FILE_SYNTAX;
      }
      // For a last line without a newline this passes len by one, which simply ends the loop.
      at = end + 1;
    }
    // A block still open at the end of the text is reported on the last line read.
    if (open) {
      if (error_line) *error_line = line_no;
      return SE_DBTUNE_FILE_SYNTAX;
    }
    // Text without any keyword is a success with a null list and count 0.
    if (keywords.empty()) return SE_SUCCESS;
    *list = S_make_list(keywords);
    if (!*list) return SE_OUT_OF_MEMORY;
    *count = static_cast<LONG>(keywords.size());
    return SE_SUCCESS;
  } catch (...) {
    // Exceptions from the strings and vectors end here, so none crosses the C interface.
    return SE_OUT_OF_MEMORY;
  }
}

extern "C" int SES_dbtuneinfo_read_file(const SE_WCHAR *path, SE_DBTUNE_KEYWORD_INFO ***list,
                                        LONG *count, LONG *error_line, int) {
  if (!path || !list || !count) return SE_INVALID_POINTER;
  *list = nullptr;
  *count = 0;
  try {
    std::ifstream in(S_path(path), std::ios::binary);
    if (!in) return SE_DBTUNE_FILE_UNREADABLE;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    return SES_dbtuneinfo_parse(text.data(), text.size(), list, count, error_line);
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}

extern "C" int SES_dbtuneinfo_write_file(const SE_WCHAR *path, SE_DBTUNE_KEYWORD_INFO **list,
                                         LONG count) {
  if (!path || (!list && count > 0)) return SE_INVALID_POINTER;
  try {
    std::ofstream out(S_path(path), std::ios::binary | std::ios::trunc);
    if (!out) return SE_DBTUNE_FILE_UNREADABLE;
    for (LONG i = 0; i < count; i++) {
      const SE_DBTUNE_KEYWORD_INFO *k = list[i];
      out << "##" << S_utf8(k->keyword) << "\n";
      for (LONG j = 0; j < k->param_count; j++) {
        std::string value = S_utf8(k->params[j].config_string);
        out << S_utf8(k->params[j].name) << "  ";
        if (S_needs_quotes(value))
          out << '"' << value << '"';
        else
          out << value;
        out << "\n";
      }
      out << "END\n\n";
    }
    // Closing flushes the buffer, so a write that fails only then still shows in the stream state
    // tested next.
    out.close();
    return out ? SE_SUCCESS : SE_DBTUNE_FILE_UNREADABLE;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
}

extern "C" void SES_dbtunekeywordinfo_free_list(SE_DBTUNE_KEYWORD_INFO **list, LONG count) {
  if (!list) return;
  for (LONG i = 0; i < count; i++) {
    SE_DBTUNE_KEYWORD_INFO *k = list[i];
    if (!k || !k->params) continue;
    for (LONG j = 0; j < k->param_count; j++) free(k->params[j].config_string);
    free(k->params);
  }
  // Pointers and records share this one block, so the records are not freed one by one.
  free(list);
}

extern "C" void SES_dbtune_free_keyword_list(SE_WCHAR **list, LONG count) {
  if (!list) return;
  // Here each entry is an allocation of its own, unlike the records above.
  for (LONG i = 0; i < count; i++) free(list[i]);
  free(list);
}

extern "C" int SES_dbtuneFile_read_sysconfig(const SE_WCHAR *keyword, const SE_WCHAR *path,
                                             SYS_TAB_CONFIG *config) {
  // The position in this table is the index into config->clause, so both orders must change
  // together.
  static const char *const kNames[SYS_TAB_CLAUSE_COUNT] = {"B_STORAGE",
                                                           "B_INDEX_USER",
                                                           "B_INDEX_ROWID",
                                                           "STATES_TABLE",
                                                           "STATES_INDEX",
                                                           "STATE_LINEAGES_TABLE",
                                                           "STATE_LINEAGES_INDEX",
                                                           "VERSIONS_TABLE",
                                                           "VERSIONS_INDEX",
                                                           "MVTABLES_MODIFIED_TABLE",
                                                           "MVTABLES_MODIFIED_INDEX",
                                                           "XML_INDEX_TAGS_TABLE",
                                                           "XML_INDEX_TAGS_INDEX"};
  if (!keyword || !path || !config) return SE_INVALID_POINTER;
  // Cleared before reading: when the keyword is not in the file, the call still succeeds, with
  // format 0 and empty clauses.
  memset(config, 0, sizeof *config);
  SE_DBTUNE_KEYWORD_INFO **list = nullptr;
  LONG count = 0;
  int rc = SES_dbtuneinfo_read_file(path, &list, &count, nullptr, 0);
  if (rc != SE_SUCCESS) return rc;
  for (LONG i = 0; i < count; i++) {
    // The search goes on after a match, so when a keyword occurs twice, the later block overrides
    // the clauses it names again.
    if (SES_wstrcasecmp(list[i]->keyword, keyword) != 0) continue;
    config->format = 100;
    for (LONG j = 0; j < list[i]->param_count; j++) {
      const SE_DBTUNE_PARAM &p = list[i]->params[j];
      for (int m = 0; m < SYS_TAB_CLAUSE_COUNT; m++) {
        SE_WCHAR name[SE_DBTUNE_NAME_UNITS];
        S_widen_name(name, kNames[m]);
        if (SES_wstrcasecmp(p.name, name) != 0) continue;
        size_t n = SES_wstrlen(p.config_string);
        // A clause that is too long is cut without an error, leaving one unit for the terminator.
        if (n >= SYS_TAB_CLAUSE_UNITS) n = SYS_TAB_CLAUSE_UNITS - 1;
        memcpy(config->clause[m], p.config_string, n * sizeof(SE_WCHAR));
        config->clause[m][n] = 0;
      }
    }
  }
  SES_dbtunekeywordinfo_free_list(list, count);
  return SE_SUCCESS;
}
