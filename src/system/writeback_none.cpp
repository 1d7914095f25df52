// Early writeback where the system has no call that starts it without waiting (a
// file sync would wait): the file is written out when it is synced, as always.
#include "system/system.h"

void begin_writeback(int /*handle*/) {}
