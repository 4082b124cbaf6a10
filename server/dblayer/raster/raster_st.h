// Private to the raster subsystem: the C images of the ST_Raster object
// types (QEL.ST_RASTER and the types it holds) as the object cache lays
// them out (numbers inline, nested objects inline, collections, strings
// and LOBs as pointers), with their indicator structures (the atomic
// indicator first, a nested object's indicators inline).
#pragma once

#include "db_access.h"

struct SE_EXTENT_TYPE {
  OCINumber minx, miny, maxx, maxy;
};
struct SE_EXTENT_ind {
  OCIInd atomic, minx, miny, maxx, maxy;
};
struct SE_COORD_TYPE {
  OCINumber x, y;
};
struct SE_COORD_ind {
  OCIInd atomic, x, y;
};
struct SE_RASTERPROPERTY_TYPE {
  OCIString *name;
  OCINumber value;
  OCIString *text;
};
struct SE_RASTERPROPERTY_ind {
  OCIInd atomic, name, value, text;
};
// One element of QEL.ST_RASTERBAND_LIST: fourteen numbers in all.
struct ST_RASTERBAND_TYPE {
  OCINumber rasterband_id, sequence_nbr, types, width, height;
  SE_EXTENT_TYPE extent;
  SE_COORD_TYPE block_origin;
  OCINumber block_width, block_height, flags;
};
struct ST_RASTERBAND_ind {
  OCIInd atomic, rasterband_id, sequence_nbr, types, width, height;
  SE_EXTENT_ind extent;
  SE_COORD_ind block_origin;
  OCIInd block_width, block_height, flags;
};
struct ST_PIXELDATA_TYPE {
  OCINumber width, height, nbands, pixel_type;
  OCILobLocator *data;
};
struct ST_PIXELDATA_ind {
  OCIInd atomic, width, height, nbands, pixel_type, data;
};
// QEL.ST_RASTER: attributes 1 (raster id), 2 (kind), 3 (extent), 8
// (properties), 9 (bands), 10 (content) and 11 (pixels) are the library's.
struct ST_RASTER_TYPE {
  OCINumber raster_id, raster_type;
  SE_EXTENT_TYPE extent;
  OCIString *description;
  OCINumber cdate, mdate, srid;
  OCIColl *properties;
  OCIColl *rasterband_list;
  OCILobLocator *content;
  ST_PIXELDATA_TYPE pixels;
};
struct ST_RASTER_ind {
  OCIInd atomic, raster_id, raster_type;
  SE_EXTENT_ind extent;
  OCIInd description, cdate, mdate, srid, properties, rasterband_list, content;
  ST_PIXELDATA_ind pixels;
};
