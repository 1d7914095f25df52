// Early writeback on Linux: sync_file_range starts the write-out of the file's dirty
// pages that are not already being written, and returns without waiting for them.
#include <fcntl.h>

#include "system/system.h"

void begin_writeback(int handle) {
    // The whole file (size 0: to its end). A pipe or a terminal answers ESPIPE or
    // EINVAL; the advice has nothing to tell either way.
    (void)::sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
}
