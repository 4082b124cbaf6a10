// Message catalogues: loading one language's file of server messages and
// splitting it into the message and the warning entries.
//
// File format: lines ended by line feeds. A line starting with "#" is a
// comment; the first comment naming "WARNING MESSAGE" within its first 80
// characters ends the messages and starts the warnings. A line starting with
// a space or "+", and an empty line, continue the entry before them; any
// other line starts a new entry.
//
// Invariants:
//   1. Each array holds count + 1 pointers: entry i runs from lines[i] to
//      lines[i + 1].
//   2. A file without the separator has only messages.
// Temporary files are temp_files.cpp.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "qel_status.h"

namespace {

constexpr size_t kPathBytes = 512;
constexpr int32_t kMessageStep = 500;
constexpr int32_t kWarningStep = 20;
constexpr size_t kCommentScan = 80;

struct Section {
  char **lines;
  int32_t count;
  int32_t capacity;
  int32_t step;
};

// Makes room for one more pointer after the count (the end pointer included).
bool S_grow(Section *s) {
  if (s->count + 1 < s->capacity) return true;
  size_t n = static_cast<size_t>(s->capacity) + static_cast<size_t>(s->step);
  auto *grown = static_cast<char **>(realloc(s->lines, n * sizeof(char *)));
  if (!grown) return false;
  s->lines = grown;
  s->capacity = static_cast<int32_t>(n);
  return true;
}

bool S_is_separator(const char *line) {
  char head[kCommentScan + 1];
  size_t n = strcspn(line, "\n");
  if (n > kCommentScan) n = kCommentScan;
  memcpy(head, line, n);
  head[n] = '\0';
  return strstr(head, "WARNING MESSAGE") != nullptr;
}

// Splits the text into the two sections. Returns 0 or -12.
int S_ParseMsg(SE_MessageCatalog *catalog) {
  char *text = catalog->file_text;
  char *end = text + strlen(text);
  Section msg{static_cast<char **>(malloc(kMessageStep * sizeof(char *))), 0, kMessageStep,
              kMessageStep};
  Section warn{static_cast<char **>(malloc(kWarningStep * sizeof(char *))), 0, kWarningStep,
               kWarningStep};
  if (!msg.lines || !warn.lines) {
    free(msg.lines);
    free(warn.lines);
    return SE_OUT_OF_MEMORY;
  }
  Section *current = &msg;
  for (char *line = text; line < end;) {
    char first = *line;
    if (first == '#') {
      if (current == &msg && S_is_separator(line)) {
        msg.lines[msg.count] = line;
        current = &warn;
      }
    } else if (first != '\n' && first != ' ' && first != '+') {
      current->lines[current->count++] = line;
    }
    if (!S_grow(current)) {
      free(msg.lines);
      free(warn.lines);
      return SE_OUT_OF_MEMORY;
    }
    char *lf = strchr(line, '\n');
    line = lf ? lf + 1 : end;
  }
  current->lines[current->count] = end;
  if (current == &msg) warn.lines[0] = end;  // no separator: no warnings
  catalog->message_lines = msg.lines;
  catalog->message_count = msg.count;
  catalog->warning_lines = warn.lines;
  catalog->warning_count = warn.count;
  return 0;
}

// Reads the whole file into catalog->file_text. 0, -12 or -1011.
int S_read_file(const char *path, SE_MessageCatalog *catalog, SE_ERRLOG errlog) {
  struct stat st;
  if (stat(path, &st) != 0) {
    SES_print_qelerr(errlog, 0, "Error getting file information %s", path);
    return SE_MESSAGE_FILE_ERROR;
  }
  FILE *f = fopen(path, "rb");
  if (!f) {
    SES_print_qelerr(errlog, 0, "Error opening file %s", path);
    return SE_MESSAGE_FILE_ERROR;
  }
  size_t size = static_cast<size_t>(st.st_size);
  char *text = static_cast<char *>(calloc(size + 1, 1));
  if (!text) {
    fclose(f);
    return SE_OUT_OF_MEMORY;
  }
  size_t got = fread(text, 1, size, f);
  bool complete = got == size || feof(f);
  fclose(f);
  if (!complete) {
    free(text);
    SES_print_qelerr(errlog, 0, "error reading file %s\n", path);
    return SE_MESSAGE_FILE_ERROR;
  }
  text[got] = '\0';
  catalog->file_text = text;
  return 0;
}

}  // namespace

extern "C" {

int read_message(const char *home, const char *name, const char *language,
                 SE_MessageCatalog *catalog, SE_ERRLOG errlog) try {
  if (!home || !name || !language || !catalog) return SE_INVALID_POINTER;
  char path[kPathBytes];
  int n = snprintf(path, sizeof path, "%s%clocale%cmsg%c%s%c%s_error.msg", home, '/', '/', '/',
                   language, '/', name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
    SES_print_qelerr(errlog, 0, "Error getting file information %s", path);
    return SE_MESSAGE_FILE_ERROR;
  }
  int rc = S_read_file(path, catalog, errlog);
  if (rc != 0 || !catalog->file_text[0]) return rc;
  rc = S_ParseMsg(catalog);
  if (rc != 0) {
    free(catalog->file_text);
    catalog->file_text = nullptr;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void free_message_catalog(SE_MessageCatalog *catalog) try {
  if (!catalog) return;
  free(catalog->file_text);
  free(catalog->message_lines);
  free(catalog->warning_lines);
  *catalog = SE_MessageCatalog{};
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
