// The warnings the preview gives about a fill it has drawn: what quendril never
// writes, or what makes a plainly wrong fill. Each is one line on standard error,
// "quendril-preview: PASFILE: warning: TEXT".
#pragma once

#include "picture.h"

void print_warnings(const char* pas_name, const Measure& measured);
