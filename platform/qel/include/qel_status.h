/* qel_status.h -- host status codes: 0 success, negative failures.
 *
 * The one table of the numbers. Several numbers carry more than one meaning
 * across the host's operations (-20 is "table does not exist" in the general
 * Oracle mapping and "no such layer" for layer operations); the name gives
 * the common one. SE_error_get_string (qel_log.h) gives each a text.
 */
#ifndef QEL_STATUS_H
#define QEL_STATUS_H

#define SE_SUCCESS 0
#define SE_FAILURE -1
#define SE_FINISHED -4     /* no more rows */
#define SE_INVALID_USER -9 /* bad user name or password */
#define SE_OUT_OF_MEMORY -12
#define SE_NO_SCAN_OPEN -14  /* scan continued without being started */
#define SE_LAYER_NOEXIST -20 /* table (general mapping) or layer does not exist */
#define SE_TABLE_BUSY -21
#define SE_ROW_NOEXIST -22     /* row, feature or version not found; nothing dropped */
#define SE_LAYER_NOT_GIVEN -17 /* no filter named a table and the stream has no layer */
#define SE_WRONG_LOG_TABLE -24
#define SE_NO_PERMISSIONS -25
#define SE_COLUMN_NOT_NULLABLE -26
#define SE_SHAPE_FLAGS_CONFLICT -29
#define SE_SHAPE_RELATION_UNDECIDED -30 /* shape statuses -30..-40: also in */
#define SE_INVALID_SHAPE -31            /* the shape library's error map;   */
#define SE_COORD_OUT_OF_BOUNDS -32      /* keep both definitions identical  */
#define SE_INVALID_COORDREF -33
#define SE_UNSUPPORTED_SHAPE_TYPE -34
#define SE_COORDREF_MISMATCH -35
#define SE_INVALID_POLYGON -36
#define SE_TABLE_NOEXIST -37
#define SE_ATTR_NOEXIST -38 /* column does not exist */
#define SE_SHAPE_LIBRARY_ERROR -39
#define SE_INVALID_COORDSYS -40
#define SE_INVALID_SQL -42
#define SE_LOG_NOEXIST -43
#define SE_LOGS_NOT_ENABLED -44
#define SE_LOG_NOT_OPEN -45
#define SE_LOG_ALREADY_OPEN -46
#define SE_NO_SHAPES -47
#define SE_LOCK_CONFLICT -49
#define SE_DB_IO_ERROR -51 /* Oracle error: number and text in the extended error */
#define SE_INVALID_COLUMN_TYPE -53
#define SE_UNSUPPORTED_COLUMN_TYPE -55
#define SE_INVALID_COLUMN_SIZE -56
#define SE_SHAPE_BUFFER_TOO_SMALL -57
#define SE_OBJECT_EXISTS -62
#define SE_INDEX_EXISTS -63
#define SE_INDEX_NOEXIST -64
#define SE_INVALID_POINTER -65 /* null argument */
#define SE_INVALID_PARAM_VALUE -66
#define SE_SET_TRANSACTION_NOT_FIRST -68
#define SE_CONNECTION_GONE -69
#define SE_NOT_SUPPORTED_FOR_OBJECT -83
#define SE_EMPTY_TABLE_NAME -86
#define SE_INVALID_DBTUNE_KEYWORD -87
#define SE_RELEASE_TOO_OLD -88 /* repository too old or VERSION missing */
#define SE_NAME_IN_USE -89
#define SE_INVALID_DBA_PASSWORD -93
#define SE_NO_QELHOME -95 /* QELHOME is not set */
#define SE_NOT_TABLE_OWNER -96
#define SE_INVALID_STATS_TYPE -103    /* statistics of a column of another type */
#define SE_INVALID_DISTINCT_TYPE -104 /* distinct values of a column of another type */
#define SE_NOT_GRANTED -105
#define SE_INVALID_MODE -113
#define SE_INVALID_STORAGE_TYPE -114
#define SE_FILTER_WITHOUT_SHAPE -119
#define SE_NUMBER_NOT_CONVERTED -139 /* a fetched NUMBER beyond 64-bit integers */
#define SE_COLUMN_NOT_EMPTY -129
#define SE_MULTIPLE_NEW_LAYERS -133
#define SE_COORDREF_INACTIVE -141
#define SE_NO_AUTHORITY_SRID -142
#define SE_NOT_SUPPORTED -160
#define SE_INVALID_SPATIAL_COLUMN -161
#define SE_DATABASE_MISMATCH -162       /* the object belongs to another database */
#define SE_INVALID_QUERY_QUALIFIER -144 /* SE_ROW_ID or qualifier naming no table of the query */
#define SE_NO_ROWID_COLUMN -186
#define SE_UNIQUE_INDEX_REFUSED -195
#define SE_INVALID_LAYER_STORAGE -196
#define SE_NO_AUXILIARY_OBJECT -210
#define SE_INVALID_QUERY_PLAN -213
#define SE_REGISTRATION_NOEXIST -220
#define SE_ROW_LOCKS_NOT_ENABLED -224
#define SE_TABLE_LOCKED -225 /* a NOWAIT lock met another connection's lock */
#define SE_RASTER_COLUMN_NOEXIST -226
#define SE_DUPLICATE_BAND -232
#define SE_RASTER_NOEXIST -233
#define SE_DUPLICATE_RASTER -234
#define SE_RASTER_ID_NOT_FOUND -235
#define SE_VIEW_NOEXIST -239
#define SE_ROW_LOCK_MODE_CONFLICT -241
#define SE_TWO_RASTER_TABLES -247
#define SE_VIEW_LAYER_STORAGE -251
#define SE_LOG_EXISTS -252
#define SE_LOG_IS_OPEN -253
#define SE_SPATIALREF_EXISTS -254
#define SE_SPATIALREF_NOEXIST -255
#define SE_SPATIALREF_IN_USE -256
#define SE_NULL_QUERY_INFO -259
#define SE_LOCATOR_NOEXIST -275
#define SE_DBTUNE_FILE_SYNTAX -286     /* a dbtune file that does not parse */
#define SE_DBTUNE_FILE_UNREADABLE -287 /* a dbtune file that cannot be read or written */
#define SE_LOG_TABLES_FAILED -288
#define SE_COLUMN_EXISTS -291
#define SE_TILE_TOO_LARGE -294
#define SE_REGISTERED_COLUMN_CHANGE -296
#define SE_NO_SDO_METADATA -300
#define SE_ROWID_OUT_OF_ORDER -301
#define SE_SPATIAL_INDEX_MISSING -321 /* the spatial-type search needs a spatial index */
#define SE_NOTHING_TO_CONVERT -308
#define SE_INVALID_RASTER_STATISTICS -311 /* a layer's statistics missing or inconsistent */
#define SE_COLORMAP_TOO_LARGE -312        /* a colour map of more than 512 entries */
#define SE_RASTER_DBTUNE_EMPTY -313
#define SE_INVALID_INDEX_PARAMS -318
#define SE_OTHER_OBJECT_COLUMN -320
#define SE_MULTIVERSION_TABLE -326 /* refused for a multiversioned table */
#define SE_XML_TAG_TYPE_MISMATCH -332
#define SE_XML_INDEX_NOEXIST -334
#define SE_XML_INDEX_SHARED -336
#define SE_XML_INDEX_OTHER_USER -337
#define SE_XML_NOT_WELL_FORMED -340
#define SE_XML_COLUMN_NOEXIST -343
#define SE_XML_COLUMN_NOT_IN_QUERY -344
#define SE_XPATH_SYNTAX -345
#define SE_XPATH_UNSUPPORTED -346
#define SE_XML_COLUMN_NOT_EMPTY -366
#define SE_XML_INDEX_MISSING -370
#define SE_NOT_HIGH_PRECISION -375
#define SE_CONVERSION_TOO_SMALL -393
#define SE_CONVERSION_ERROR -394
#define SE_CAD_IN_WKB_LAYER -400
#define SE_REGISTERED_COLUMN_STALE -407
#define SE_CONNECTION_LOST -409
#define SE_ARCHIVE_NOEXIST -414 /* no archives row for the table */
#define SE_SCHEMA_NOT_REPOSITORY -416
#define SE_INSTANCE_EXISTS -417
#define SE_REGISTRY_CONFLICT -419
#define SE_XML_TEXT_EQUALITY -424
#define SE_DBTUNE_UNKNOWN_PARAMETER -429
#define SE_NO_REPOSITORY -434
#define SE_CONSTRAINT_NOEXIST -438
#define SE_NOTHING_TO_REVOKE -441
#define SE_NO_KEYSET_TABLE -442
#define SE_RASTER_COLUMN_IS_TABLE_NAME -443
#define SE_INVALID_RASTER_METADATA -446
#define SE_INSTANCE_DELETE_REFUSED -449
#define SE_XML_TAG_TOO_LONG -451
#define SE_CONNECT_STRING_TOO_LONG -456
#define SE_ROW_TOO_LARGE -459
#define SE_PROXY_REFUSED -473
#define SE_OPERATION_CANCELLED -474
#define SE_ENVELOPE_FILTER_REFUSED -1008 /* an envelope filter on a column that has none */
#define SE_XML_SCHEMA_ERROR -488
#define SE_RASTER_LIB_MISMATCH -492
#define SE_INSTANCE_NOT_ALLOWED -559
#define SE_INSTANCE_USER_NOT_ALLOWED -560
#define SE_OWNER_HAS_OTHER_TABLES -561
#define SE_PASSWORD_EXPIRED -563
#define SE_SEQUENCE_NOEXIST -900
#define SE_SEQUENCE_EXISTS -901
#define SE_SDO_GEOMETRY_EMPTY -998
#define SE_SDO_GEOMETRY_NULL -999
#define SE_NO_ROW_DELETED -1002
#define SE_TOO_MANY_DISTINCTS -1003 /* more distinct values than asked for */
#define SE_NO_ROW_UPDATED -1005
#define SE_SPATIAL_INDEX_PARAMS -1012
#define SE_TYPE_NOT_INSTALLED -1015
#define SE_PASSWORD_EXPIRES_SOON -1020

/* Statuses of single operations: the name gives the meaning its
 * operations and messages give it. */
#define SE_SIGNAL_NOT_SENT -3        /* a child program could not be signalled */
#define SE_ROW_BUFFERED -10          /* a row's attributes kept for the next array write */
#define SE_TEXT_ALLOC_FAILED -13     /* a returned text, list or id generator not allocated */
#define SE_NULL_ORDINATE -27         /* a stored shape with a null ordinate */
#define SE_LAYER_ID_OUT_OF_RANGE -28 /* a layer id beyond the id bitmap */
#define SE_VALUE_TOO_LARGE -41       /* a value too large for its column (ORA-1401) */
#define SE_TEMP_FILE_ERROR -59       /* a temporary file that cannot be made or written */
#define SE_GRID_TOO_SMALL -60        /* more grid cells than a feature may take */
#define SE_LAYERS_TABLE_NOEXIST -78  /* the LAYERS table does not exist */
#define SE_PROCESS_INFO_NOEXIST -97  /* no process information row */
#define SE_SEMAPHORE_FAILED -109     /* the instance semaphore cannot be made */
#define SE_NOT_A_QUERY -112          /* a statement described as a query that has no select list */
#define SE_SRID_MISMATCH -138        /* a value's srid is not the layer's */
#define SE_COORDSYS_NOT_DESCRIBED -143   /* a coordinate reference without a usable description */
#define SE_INVALID_DATABASE -158         /* the database may not hold the system tables */
#define SE_ROWID_NOT_BY_SERVER -169      /* the row-id column is not kept by the server */
#define SE_NO_FREE_VERSION_NAME -177     /* no free version name is left */
#define SE_NOT_MULTIVERSION -178         /* the table is not multiversioned */
#define SE_STATE_NOT_IN_LINEAGE -190     /* a start state outside the state's lineage */
#define SE_INVALID_SDO_GTYPE -199        /* an SDO_GEOMETRY type the codec does not read */
#define SE_ARCHIVE_EXISTS -218           /* the table already has an archive */
#define SE_INVALID_REGISTRATION_ID -219  /* a registration id not above 0 */
#define SE_RASTER_ID_OUT_OF_RANGE -227   /* a raster column id beyond the id bitmap */
#define SE_VIEW_EXISTS -238              /* a view of that name exists */
#define SE_SQL_TEXT_TOO_LONG -250        /* SQL text that does not fit its buffer */
#define SE_DEFAULTS_FILE_MISSING -280    /* no defaults file (not a failure) */
#define SE_RASTER_CONSTRAINT_FAILED -314 /* a raster column constraint upgrade failed */
#define SE_INVALID_IDENTIFIER -322       /* a name that is no valid identifier */
#define SE_LAYERS_UPGRADE_NEEDED -341    /* LAYERS lacks columns of this release */
#define SE_GEODETIC_OUT_OF_RANGE -369    /* a rectangle outside the geodetic range */
#define SE_REGISTRY_CONFLICT_OTHER -420  /* a table of another instance's repository conflicts */
#define SE_KEYSET_CREATE_FAILED -430     /* the keyset table cannot be made */
#define SE_KEYSET_DROP_FAILED -431       /* the keyset table cannot be dropped */
#define SE_STGEOM_SCHEMA_MISMATCH -445   /* ST_GEOMETRY type schema obsolete or mismatched */
#define SE_INSTANCE_HAS_DEPENDENTS -461  /* other instances depend on the instance */
#define SE_OWNER_REGISTERED_ELSEWHERE \
  -462                                   /* the owner's tables are registered in other instances */
#define SE_SETUP_FUNCTIONS_FAILED -471   /* creating the system functions failed */
#define SE_INVALID_XML_TAG_TYPE -478     /* an XML tag data type other than 1 to 3 */
#define SE_RASTER_UPGRADE_DECLINED -480  /* the user declined to drop an invalid ST_RASTER type */
#define SE_XML_SCHEMA_NO_DOCUMENT -482   /* an XML schema given without its document */
#define SE_XML_SCHEMA_NOEXIST -485       /* no such XML schema */
#define SE_SETUP_RENAME_FAILED -515      /* renaming a repository table failed */
#define SE_SETUP_KEY_FAILED -516         /* creating a repository key failed */
#define SE_SETUP_CONSTRAINT_FAILED -517  /* upgrading a repository constraint failed */
#define SE_SETUP_KEY_PROBE_FAILED -518   /* checking a repository key failed */
#define SE_SETUP_DROP_FAILED -520        /* dropping an old repository table failed */
#define SE_DUPLICATE_AUTO_INCREMENT -552 /* more than one auto-increment column */
#define SE_COLUMN_RENAME_FAILED -555     /* a column rename failed */
#define SE_MULTIVERSION_REFUSED -556     /* a table of a kind that cannot be multiversioned */
#define SE_NO_AUTO_INCREMENT -571        /* no auto-increment column */
#define SE_PACKAGE_NOT_GRANTED -903      /* a package lacks the EXECUTE privilege */
#define SE_PACKAGE_NOT_VISIBLE -904      /* a package the user cannot see (ORA-6550) */
#define SE_PIPE_EMPTY -950               /* the row-id pipe has no message */
#define SE_MESSAGE_FILE_ERROR -1011      /* a message file that cannot be read */
#define SE_ROW_STATE_OTHER_TABLE -1014   /* a kept statement of another registration */
#define SE_SDO_COLLECTION_INDEX -1016    /* an SDO_GEOMETRY collection index out of range */
#define SE_NO_COMPRESS_LOG -1018         /* no compress log table */

/* Installation, upgrade and repair of a repository (the administrative
 * operations and tools). */
#define SE_TABLE_NOT_LOCKED -48
#define SE_HOME_FILE_NOT_FOUND -79 /* a file of the installation home missing or badly formed */
#define SE_HOME_NOEXIST -106       /* the installation home does not exist */
#define SE_VERSION_NOEXIST -126
#define SE_STATE_NOEXIST -172 /* no such state, or one whose parent is gone */
#define SE_SYSTEM_OBJECT_MISSING -450
#define SE_INSTANCE_HAS_CONNECTIONS -463
#define SE_STGEOM_COLUMNS_EXIST -464
#define SE_SERVER_PROCESSES_RUNNING -472
#define SE_DBMS_RELEASE_UNSUPPORTED -494
#define SE_SETUP_CREATE_FAILED -511
#define SE_SETUP_UPGRADE_FAILED -514
#define SE_SETUP_PROBE_FAILED -519
#define SE_STGEOM_SETUP_FAILED -521
#define SE_SETUP_LOAD_FAILED -525
#define SE_SETUP_VERSION_LOCKED -526
#define SE_RELEASE_UNREADABLE -528
#define SE_SETUP_PACKAGES_FAILED -529
#define SE_SETUP_SHARED_STATE_FAILED -530
#define SE_STGEOM_NO_PRIVILEGES -532
#define SE_CONSTRAINT_ABSENT -5551
#define SE_CONSTRAINT_DISABLED -5552
#define SE_CONSTRAINT_VIOLATED -5553
#define SE_CONSTRAINT_FLAG_ABSENT -5554
#define SE_PROBLEMS_FOUND -5555    /* a diagnosis found problems (reported, nothing changed) */
#define SE_REPAIR_INCOMPLETE -5556 /* a repair left problems it has no safe rule for */

#endif /* QEL_STATUS_H */
