// One record of the walk: the findings of its fields 0 to 27, of each coordinate
// as the second pass reads it, of the lines its backslashes take it onto, and the
// tally of its points, mapped where a percent was given.
#pragma once

#include "walk.h"

// The record line in w.line, its line feed removed: its fields, its points and the
// lines its backslashes take it onto.
void walk_record(Walk& w);
