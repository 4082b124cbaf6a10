/* status.cpp -- texts of the host status codes (SE_error_get_string).
 *
 * One constant table, sorted by nothing in particular and ended by a
 * sentinel; the numbers come from qel_status.h.
 */
#include "qel_log.h"
#include "qel_status.h"

#include <cstdio>

namespace {

// Turns a host status code into a short English text in the caller's buffer. Each row pairs a code
// with a string literal, and SE_error_get_string walks the rows from the top until one matches or
// the end row is reached. A code without a row still gets a text, one that shows its number. The
// table is constant and nothing is allocated, so calls with separate buffers share no state that
// changes. Supporting a further code takes one more row ahead of the end row.
struct StatusText {
    // Filled from the named constants, so a code renumbered in the header keeps its text without
    // an edit here. The field is compared for plain equality only; its sign and size carry no
    // meaning in this lookup.
    int status;
    // Points to a literal that lives as long as the program, so no one frees it. Null is reserved
    // for the end row: an ordinary row with a null text would hide every row after it.
    const char *text;
};

// Row order matters only if two constants share a number, in which case the upper row wins. Texts
// need not be unique: SE_INSTANCE_NOT_ALLOWED and SE_INSTANCE_USER_NOT_ALLOWED read the same, so a
// text cannot be mapped back to its code. The last row must stay last, since the scan has no other
// bound; the 0 in it is never compared.
const StatusText kTexts[] = {
    {SE_SUCCESS, "Success"},
    {SE_FAILURE, "General failure"},
    {SE_FINISHED, "No more rows"},
    {SE_INVALID_USER, "Invalid user name or password"},
    {SE_OUT_OF_MEMORY, "Out of memory"},
    {SE_NO_SCAN_OPEN, "Scan continued without being started"},
    {SE_LAYER_NOEXIST, "Table or layer does not exist"},
    {SE_TABLE_BUSY, "Table is busy"},
    {SE_ROW_NOEXIST, "Row not found"},
    {SE_WRONG_LOG_TABLE, "Log file belongs to another table"},
    {SE_NO_PERMISSIONS, "Insufficient privileges"},
    {SE_COLUMN_NOT_NULLABLE, "Spatial column must allow NULL"},
    {SE_SHAPE_FLAGS_CONFLICT, "Stored shapes disagree with the layer's shape types"},
    {SE_SHAPE_RELATION_UNDECIDED, "Shape relation cannot be evaluated"},
    {SE_INVALID_SHAPE, "Invalid shape"},
    {SE_COORD_OUT_OF_BOUNDS, "Coordinates out of bounds"},
    {SE_INVALID_COORDREF, "Invalid coordinate reference"},
    {SE_UNSUPPORTED_SHAPE_TYPE, "Unsupported shape type"},
    {SE_COORDREF_MISMATCH, "Coordinate references do not match"},
    {SE_INVALID_POLYGON, "Invalid polygon"},
    {SE_TABLE_NOEXIST, "Table does not exist"},
    {SE_ATTR_NOEXIST, "Column does not exist"},
    {SE_SHAPE_LIBRARY_ERROR, "Shape library error"},
    {SE_INVALID_COORDSYS, "Invalid coordinate system"},
    {SE_INVALID_SQL, "Invalid SQL statement"},
    {SE_LOG_NOEXIST, "Log file not found"},
    {SE_LOGS_NOT_ENABLED, "Log files not enabled"},
    {SE_LOG_NOT_OPEN, "Log file not open"},
    {SE_LOG_ALREADY_OPEN, "Log file already open"},
    {SE_NO_SHAPES, "No shapes found"},
    {SE_LOCK_CONFLICT, "Lock conflict"},
    {SE_DB_IO_ERROR, "Database error"},
    {SE_INVALID_COLUMN_TYPE, "Invalid column type"},
    {SE_UNSUPPORTED_COLUMN_TYPE, "Unsupported column type"},
    {SE_INVALID_COLUMN_SIZE, "Invalid column size or decimal digits"},
    {SE_SHAPE_BUFFER_TOO_SMALL, "Shape buffer too small"},
    {SE_OBJECT_EXISTS, "Object name already in use"},
    {SE_INDEX_EXISTS, "Index already exists"},
    {SE_INDEX_NOEXIST, "Index does not exist"},
    {SE_INVALID_POINTER, "Null argument"},
    {SE_INVALID_PARAM_VALUE, "Invalid argument value"},
    {SE_SET_TRANSACTION_NOT_FIRST, "SET TRANSACTION is not the first statement"},
    {SE_CONNECTION_GONE, "Connection to the database lost"},
    {SE_NOT_SUPPORTED_FOR_OBJECT, "Operation not supported for this object"},
    {SE_EMPTY_TABLE_NAME, "Empty table name"},
    {SE_INVALID_DBTUNE_KEYWORD, "Invalid DBTUNE keyword or storage name"},
    {SE_RELEASE_TOO_OLD, "Repository release too old or VERSION table missing"},
    {SE_NAME_IN_USE, "Name already in use"},
    {SE_INVALID_DBA_PASSWORD, "Invalid administrator password"},
    {SE_NO_QELHOME, "QELHOME is not set"},
    {SE_NOT_TABLE_OWNER, "Not the owner of the table"},
    {SE_NOT_GRANTED, "Privilege not granted"},
    {SE_INVALID_MODE, "Mode does not allow the operation"},
    {SE_INVALID_STORAGE_TYPE, "Invalid geometry storage type"},
    {SE_FILTER_WITHOUT_SHAPE, "Spatial filter has no shape"},
    {SE_COLUMN_NOT_EMPTY, "Column must be empty"},
    {SE_MULTIPLE_NEW_LAYERS, "More than one new layer in the stream"},
    {SE_NO_AUTHORITY_SRID, "No usable authority SRID"},
    {SE_NOT_SUPPORTED, "Operation not supported"},
    {SE_INVALID_SPATIAL_COLUMN, "Invalid spatial column name"},
    {SE_NO_ROWID_COLUMN, "No usable row id column"},
    {SE_UNIQUE_INDEX_REFUSED, "Unique index not allowed on a versioned table"},
    {SE_INVALID_LAYER_STORAGE, "Invalid layer storage type"},
    {SE_NO_AUXILIARY_OBJECT, "Auxiliary object does not exist"},
    {SE_INVALID_QUERY_PLAN, "Invalid query plan"},
    {SE_REGISTRATION_NOEXIST, "Table registration does not exist"},
    {SE_ROW_LOCKS_NOT_ENABLED, "Row locking not enabled"},
    {SE_RASTER_COLUMN_NOEXIST, "Raster column does not exist"},
    {SE_DUPLICATE_BAND, "Duplicate raster band"},
    {SE_RASTER_NOEXIST, "Raster does not exist"},
    {SE_DUPLICATE_RASTER, "Duplicate raster"},
    {SE_RASTER_ID_NOT_FOUND, "Raster id not found"},
    {SE_VIEW_NOEXIST, "View does not exist"},
    {SE_ROW_LOCK_MODE_CONFLICT, "Contradictory row lock modes"},
    {SE_TWO_RASTER_TABLES, "Raster columns of two tables in one query"},
    {SE_VIEW_LAYER_STORAGE, "Layer with view layers cannot change storage"},
    {SE_LOG_EXISTS, "Log file already exists"},
    {SE_LOG_IS_OPEN, "Log file is open"},
    {SE_SPATIALREF_EXISTS, "Spatial reference already exists"},
    {SE_SPATIALREF_NOEXIST, "Spatial reference does not exist"},
    {SE_SPATIALREF_IN_USE, "Spatial reference in use"},
    {SE_LOCATOR_NOEXIST, "Locator does not exist"},
    {SE_DBTUNE_FILE_SYNTAX, "Dbtune file syntax error"},
    {SE_DBTUNE_FILE_UNREADABLE, "Dbtune file cannot be read or written"},
    {SE_LOG_TABLES_FAILED, "Log file tables cannot be created"},
    {SE_COLUMN_EXISTS, "Column already exists"},
    {SE_TILE_TOO_LARGE, "Raster tile larger than the buffer"},
    {SE_REGISTERED_COLUMN_CHANGE, "Registered column change not allowed"},
    {SE_NO_SDO_METADATA, "No spatial metadata row"},
    {SE_ROWID_OUT_OF_ORDER, "Row id out of order"},
    {SE_NOTHING_TO_CONVERT, "Nothing to convert"},
    {SE_RASTER_DBTUNE_EMPTY, "Raster DBTUNE keyword has no parameters"},
    {SE_INVALID_INDEX_PARAMS, "Invalid spatial index parameters"},
    {SE_OTHER_OBJECT_COLUMN, "Table has another object type column"},
    {SE_XML_TAG_TYPE_MISMATCH, "XML tag value contradicts its data type"},
    {SE_XML_INDEX_NOEXIST, "XML index does not exist"},
    {SE_XML_INDEX_SHARED, "XML index used by several columns"},
    {SE_XML_INDEX_OTHER_USER, "XML index belongs to another user"},
    {SE_XML_NOT_WELL_FORMED, "XML document not well formed"},
    {SE_XML_COLUMN_NOEXIST, "XML column does not exist"},
    {SE_XML_COLUMN_NOT_IN_QUERY, "XML column not in the query"},
    {SE_XPATH_SYNTAX, "Invalid XPath expression"},
    {SE_XPATH_UNSUPPORTED, "Unsupported XPath construct"},
    {SE_XML_COLUMN_NOT_EMPTY, "XML column already holds values"},
    {SE_XML_INDEX_MISSING, "Comparison needs a missing XML index"},
    {SE_NOT_HIGH_PRECISION, "Coordinate reference is not high precision"},
    {SE_CONVERSION_TOO_SMALL, "Conversion destination too small"},
    {SE_CONVERSION_ERROR, "Character conversion error"},
    {SE_CAD_IN_WKB_LAYER, "CAD data not allowed in a WKB layer"},
    {SE_REGISTERED_COLUMN_STALE, "Registered column metadata out of date"},
    {SE_CONNECTION_LOST, "Connection lost or database unavailable"},
    {SE_SCHEMA_NOT_REPOSITORY, "Instance schema has no repository; the main one is used"},
    {SE_INSTANCE_EXISTS, "Instance name already registered"},
    {SE_REGISTRY_CONFLICT, "Registry conflict between instances"},
    {SE_XML_TEXT_EQUALITY, "Text equality not allowed on this XML column"},
    {SE_DBTUNE_UNKNOWN_PARAMETER, "DBTUNE file names an unknown parameter"},
    {SE_NO_REPOSITORY, "Repository not found"},
    {SE_CONSTRAINT_NOEXIST, "Constraint does not exist"},
    {SE_NOTHING_TO_REVOKE, "Nothing to revoke"},
    {SE_INVALID_RASTER_METADATA, "Invalid raster metadata"},
    {SE_INSTANCE_DELETE_REFUSED, "Instance cannot be deleted"},
    {SE_XML_TAG_TOO_LONG, "XML string tag value too long"},
    {SE_CONNECT_STRING_TOO_LONG, "Connect string too long"},
    {SE_ROW_TOO_LARGE, "Row does not fit the attribute buffer"},
    {SE_PROXY_REFUSED, "Proxy session refused"},
    {SE_OPERATION_CANCELLED, "Operation cancelled"},
    {SE_XML_SCHEMA_ERROR, "XML schema error"},
    {SE_RASTER_LIB_MISMATCH, "Incompatible raster server library"},
    {SE_INSTANCE_NOT_ALLOWED, "Session user may not use this instance"},
    {SE_INSTANCE_USER_NOT_ALLOWED, "Session user may not use this instance"},
    {SE_OWNER_HAS_OTHER_TABLES, "Owner has tables registered in other instances"},
    {SE_PASSWORD_EXPIRED, "Password expired"},
    {SE_SEQUENCE_NOEXIST, "Sequence does not exist"},
    {SE_SEQUENCE_EXISTS, "Sequence already exists"},
    {SE_SDO_GEOMETRY_EMPTY, "Empty SDO_GEOMETRY value"},
    {SE_SDO_GEOMETRY_NULL, "Null SDO_GEOMETRY value"},
    {SE_NO_ROW_DELETED, "Delete found no row"},
    {SE_NO_ROW_UPDATED, "Update matched no row"},
    {SE_SPATIAL_INDEX_PARAMS, "Spatial index cannot be built with these parameters"},
    {SE_TYPE_NOT_INSTALLED, "Required database type not installed"},
    {SE_PASSWORD_EXPIRES_SOON, "Password will expire soon"},
    {0, nullptr},
};

} // namespace

// The caller must supply at least SE_MAX_MESSAGE_LENGTH bytes, because the size is assumed and
// cannot be checked here. The return value tells whether a text was written, not what the status
// meant: passing SE_TABLE_BUSY writes "Table is busy" and returns SE_SUCCESS.
extern "C" int SE_error_get_string(LONG status, char *buf)
{
    // Tested before the scan because both later paths write to buf. This is the only way the
    // function returns something other than SE_SUCCESS, and the status argument is not looked at
    // in this case.
    if (buf == nullptr)
        return SE_INVALID_POINTER;
    // The loop ends on the null text rather than on a status of 0, so a row whose code is 0 can
    // sit anywhere in the table and still be found. An unknown code costs one pass over all rows.
    for (const StatusText *t = kTexts; t->text; t++) {
        // Codes match exactly; there are no ranges or classes of codes, so a neighbouring number
        // never borrows a text.
        if (t->status == status) {
            // Going through "%s" keeps a percent sign in a table text from being taken as a
            // conversion. The limit counts the terminator, so a text longer than the buffer would
            // be cut short but still end in a zero byte.
            std::snprintf(buf, SE_MAX_MESSAGE_LENGTH, "%s", t->text);
            // Leaves at the first match, which also keeps the fallback below from overwriting the
            // text just written.
            return SE_SUCCESS;
        }
    }
    // Reached only when no row matched. The number goes into the text so that the caller can still
    // report which code arrived: 12345, if it had no row, would give "Unknown error (12345)". The
    // cast is needed because a variadic argument is not converted to fit its format, and %d reads
    // an int whatever type LONG is.
    std::snprintf(buf, SE_MAX_MESSAGE_LENGTH, "Unknown error (%d)", int(status));
    // An unknown code counts as success too, so callers may print buf after every call with a
    // non-null buffer, but they cannot learn from the result that the code had no row.
    return SE_SUCCESS;
}
