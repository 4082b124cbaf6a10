// The value buffers of a described row. This stand-in allocates none (the
// row allocation is not offered yet), so a row holds no buffers to free.
#include "qel_rows.h"

extern "C" void SES_free_row_pointers(struct STREAM_ROW *) {}
