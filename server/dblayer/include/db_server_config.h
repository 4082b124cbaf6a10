/* db_server_config.h -- DB_ServerConfigRecord, the server parameters of one
 * repository instance as read from its SERVER_CONFIG table.
 *
 * The record is laid out by the host; the reader clears it and fills it
 * (built-in defaults, then the table's rows, then the environment
 * overrides). Every parameter is a signed 32-bit integer unless it is a
 * text; a switch holds 0 or 1. Upper-case fields carry the name of their
 * SERVER_CONFIG row. The connection keeps a pointer to the host's record
 * (`server_config`); reading and writing the table is the instance
 * subsystem's.
 */
#ifndef DB_SERVER_CONFIG_H
#define DB_SERVER_CONFIG_H

#include <stdint.h>

#include "qel_types.h"

#define DB_SERVER_CONFIG_TEXT_UNITS 512

typedef struct DB_ServerConfigRecord {
  int32_t CONNECTIONS;
  int32_t host_words_1[4];
  int32_t layer_cache_size; /* computed from the LAYERS row count */
  int32_t host_words_2[2];
  int32_t value_without_row; /* 10; kept for the host */
  int32_t MINBUFSIZE;
  int32_t MAXBUFSIZE;
  int32_t MINBUFOBJECTS; /* also the MAXBUFCOUNT row */
  int32_t MAXBLOBSIZE;
  int32_t BLOBMEM;
  int32_t AUTOCOMMIT;
  int32_t MAXINITIALFEATS;
  int32_t MAXDISTINCT;
  int32_t host_word_3;
  int32_t STREAMPOOLSIZE;
  int32_t SHAPEPTSBUFSIZE;
  int32_t ATTRBUFSIZE;
  int32_t stream_extra_size;
  int32_t RASTERBUFSIZE;
  int32_t MAXARRAYSIZE;
  int32_t MAXARRAYBYTES;
  int32_t MAXTIMEDIFF;
  int32_t STATUS;
  int32_t STATECACHING;
  int32_t TCPKEEPALIVE;
  int32_t READONLY;
  int32_t DEFAULTPRECISION;
  int32_t TLMINTERVAL;
  int32_t LOGFILEPOOLSIZE;
  int32_t host_word_4;
  int32_t MAXSTANDALONELOGS;
  int32_t ALLOWSESSIONLOGFILE;
  int32_t HOLDLOGPOOLTABLES;
  int32_t STATEAUTOLOCKING;
  SE_WCHAR LOGS[DB_SERVER_CONFIG_TEXT_UNITS];
  SE_WCHAR TEMP[DB_SERVER_CONFIG_TEXT_UNITS];
  SE_WCHAR install_home[DB_SERVER_CONFIG_TEXT_UNITS]; /* the host's */
  int32_t LAYERAUTOLOCKING;
  int32_t INT64TYPES; /* NUMBER(10..18) columns map to 64-bit integers */
  int32_t LARGEIDBLOCK;
  int32_t SMALLIDBLOCK;
  int32_t ERRLOGMODE;
  int32_t PROCSTATS;
  int32_t PRECISION10;
  int32_t DETECT8XNULLSHAPE;
  int32_t skip_layer_discovery;
  int32_t DISABLEDC;
  int32_t TRIMLOCKINGTYPE;
  int32_t MAXGRIDSPERFEAT;
} DB_ServerConfigRecord;

/* The parameter a SERVER_CONFIG write could not store, caller-owned. */
#define DB_SERVER_CONFIG_NAME_UNITS 32
typedef struct DB_ServerConfigErrorRecord {
  SE_WCHAR prop_name[DB_SERVER_CONFIG_NAME_UNITS];
  SE_WCHAR char_prop_value[DB_SERVER_CONFIG_TEXT_UNITS]; /* empty for a number */
  int32_t num_prop_value;
} DB_ServerConfigErrorRecord;

#endif /* DB_SERVER_CONFIG_H */
