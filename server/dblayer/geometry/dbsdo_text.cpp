/* dbsdo_text.cpp -- readable text of an sdoGEOMETRY record, for diagnostics.
 *
 * sdoGEOMETRY_AsText lists the gtype, the element triplets and the ordinates
 * point by point; ETYPE_AsText names an etype. The text is bounded: past
 * 25 bytes an element and 80 bytes an ordinate (plus a 100-byte reserve)
 * it ends with "...". Logging it is the caller's business.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_sdo_geometry.h"

namespace {

// Slot i holds the name for type digits i + 1, so the order is fixed in this and the following
// tables: gtype 2003 reads slot 2, sdoPOLYGON_2D.
const char *const kNames2D[] = {"sdoPOINT_2D",       "sdoLINESTRING_2D", "sdoPOLYGON_2D",
                                "sdoCOLLECTION_2D",  "sdoMULTIPOINT_2D", "sdoMULTILINESTRING_2D",
                                "sdoMULTIPOLYGON_2D"};
const char *const kNames3D[] = {"sdoPOINT_3D",       "sdoLINESTRING_3D", "sdoPOLYGON_3D",
                                "sdoCOLLECTION_3D",  "sdoMULTIPOINT_3D", "sdoMULTILINESTRING_3D",
                                "sdoMULTIPOLYGON_3D"};
const char *const kNames3DM[] = {"sdoPOINT_3D_dltt",       "sdoLINESTRING_3D_dltt",
                                 "sdoPOLYGON_3D_dltt",     "sdoCOLLECTION_3D_dltt",
                                 "sdoMULTIPOINT_3D_dltt",  "sdoMULTILINESTRING_3D_dltt",
                                 "sdoMULTIPOLYGON_3D_dltt"};
/* 4-D series have no collection name (slot 3 is NULL). */
const char *const kNames4D[] = {
    "sdoPOINT_4D",      "sdoLINESTRING_4D",      "sdoPOLYGON_4D",     nullptr,
    "sdoMULTIPOINT_4D", "sdoMULTILINESTRING_4D", "sdoMULTIPOLYGON_4D"};
const char *const kNames4D3M[] = {"sdoPOINT_4D_dltt_3M",       "sdoLINESTRING_4D_dltt_3M",
                                  "sdoPOLYGON_4D_dltt_3M",     nullptr,
                                  "sdoMULTIPOINT_4D_dltt_3M",  "sdoMULTILINESTRING_4D_dltt_3M",
                                  "sdoMULTIPOLYGON_4D_dltt_3M"};
const char *const kNames4D4M[] = {"sdoPOINT_4D_dltt_4M",       "sdoLINESTRING_4D_dltt_4M",
                                  "sdoPOLYGON_4D_dltt_4M",     nullptr,
                                  "sdoMULTIPOINT_4D_dltt_4M",  "sdoMULTILINESTRING_4D_dltt_4M",
                                  "sdoMULTIPOLYGON_4D_dltt_4M"};

struct Series {
  // The gtype without its last two digits, e.g. 33 for 3302.
  int dl;
  const char *const *names;
};
const Series kSeries[] = {{20, kNames2D}, {30, kNames3D},   {33, kNames3DM},
                          {40, kNames4D}, {43, kNames4D3M}, {44, kNames4D4M}};

// Splits the gtype into a series (gtype / 100) and a type (gtype % 100): 3302 gives series 33 and
// type 2, hence sdoLINESTRING_3D_dltt. A null slot, as for 4004, counts as no match, so the result
// is never null and can go straight to %s.
const char *S_gtype_name(int gtype) {
  int tt = gtype % 100;
  // The name tables have seven slots, so this range check must come before names[tt - 1] is read.
  if (gtype < 0 || tt < 1 || tt > 7) return "unrecognized gtype";
  for (const Series &s : kSeries)
    if (s.dl == gtype / 100 && s.names[tt - 1] != nullptr) return s.names[tt - 1];
  return "unrecognized gtype";
}

void S_appendf(std::string &text, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void S_appendf(std::string &text, const char *fmt, ...) {
  char piece[400]; /* "%f" of the largest double is 316 characters */
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(piece, sizeof piece, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the full text would have had, so a cut piece is clipped to the
  // 399 characters actually stored. A negative result (a formatting error) appends nothing.
  if (n > 0) text.append(piece, (size_t)n < sizeof piece ? (size_t)n : sizeof piece - 1);
}

/* The body after the header; false once the budget is spent ("..." added). */
bool S_elements_text(const sdoGEOMETRY *g, std::string &body, size_t budget) {
  // A null array ends the loop at once and still returns true, so the ordinates are listed all the
  // same.
  for (int32_t i = 0; i < g->element_count && g->elements; i++) {
    const sdoTRIPLET &t = g->elements[i];
    S_appendf(body, "\t(%d, %s, %d)\n", t.offset, ETYPE_AsText(t.etype), t.interpretation);
    // Tested after the append, so the body can pass the budget by one line before it stops.
    if (body.size() > budget) return body.append("..."), false;
  }
  return true;
}

void S_ordinates_text(const sdoGEOMETRY *g, std::string &body, size_t budget) {
  int dims = g->gtype / 1000;
  // A gtype below 1000 would give 0 and a division by zero in the remainders below; with 1, each
  // ordinate gets its own line.
  if (dims <= 0) dims = 1;
  body.append("ORDINATES\n");
  for (int32_t k = 1; k <= g->ordinate_count && g->ordinates; k++) {
    // Each line is labelled with the 1-based position of its first ordinate: 1, 4, 7 for three
    // dimensions.
    if ((k - 1) % dims == 0) S_appendf(body, "%d: (", k);
    S_appendf(body, "%f", g->ordinates[k - 1]);
    if (body.size() > budget) {
      body.append("...");
      return;
    }
    body.append(k % dims == 0 ? ")\n" : ", ");
  }
}

}  // namespace

extern "C" {

const char *ETYPE_AsText(int etype) {
  switch (etype) {
    case 1:
      return "sdoPOINT";
    case 2:
      return "sdoLINESTRING";
    case 3:
      return "sdoPOLYGON";
    case 4:
      return "sdoCOMPOUND_LINESTRING";
    case 5:
      return "sdoCOMPOUND_POLYGON";
    case 1003:
      return "sdoPOLYGON_EXTERIOR";
    case 2003:
      return "sdoPOLYGON_INTERIOR";
    case 1005:
      return "sdoCOMPOUND_POLYGON_EXTERIOR";
    case 2005:
      return "sdoCOMPOUND_POLYGON_INTERIOR";
    default:
      return "unrecognized etype";
  }
}

char *sdoGEOMETRY_AsText(const sdoGEOMETRY *geom) {
  if (geom == nullptr) return nullptr;
  try {
    std::string text;
    S_appendf(
        text,
        "GTYPE: %s, cElements: %d, cOrdinates: %d\nELEMENTS (offset, etype, interpretation):\n",
        S_gtype_name(geom->gtype), geom->element_count, geom->ordinate_count);
    // Negative counts are taken as 0, since cast to size_t they would make the budget huge. One
    // element and ten ordinates allow 25 + 800 = 825 bytes, shared by both lists; the header line
    // is kept in text and not counted.
    size_t budget = 25 * (size_t)(geom->element_count > 0 ? geom->element_count : 0) +
                    80 * (size_t)(geom->ordinate_count > 0 ? geom->ordinate_count : 0);
    std::string body;
    if (S_elements_text(geom, body, budget)) S_ordinates_text(geom, body, budget);
    text += body;
    // The result comes from malloc, so the caller owns it and releases it with free.
    char *out = static_cast<char *>(std::malloc(text.size() + 1));
    if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
  } catch (...) {
    // std::string can throw when memory runs out; the exception ends here as a null result instead
    // of leaving a C-linkage function.
    return nullptr;
  }
}

}  // extern "C"
