// Where a PEM file's records stand: the physical line on which a record begins, as
// quendril's own second pass finds the records (record_lines.h observes it), so a
// continuation line that begins with "@POLY " is no record. The PAS file's tile
// index is the record's number.
#pragma once

#include <cstdint>

// The physical line (from 1, counted by line feeds) on which record number index
// (from 0) of the PEM file begins; 0 when the file cannot be read or has fewer records.
int64_t pem_record_line(const char* pemfile, int64_t index);
