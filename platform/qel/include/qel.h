/* qel.h -- all of the host core library's headers in one include. */
#ifndef QEL_H
#define QEL_H

#include "qel_bitmap.h"
#include "qel_convert.h"
#include "qel_date.h"
#include "qel_env.h"
#include "qel_log.h"
#include "qel_memory.h"
#include "qel_mutex.h"
#include "qel_printf.h"
#include "qel_qelstring.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_types.h"
#include "qel_uuid.h"
#include "qel_varint.h"

#endif /* QEL_H */
