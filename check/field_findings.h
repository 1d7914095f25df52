// What may be wrong with one field of a record, told where the field stands: a
// field read as a number that is not a plain integer, is longer than the reader takes
// or lies beyond 16 bits; and white space inside it.
#pragma once

#include <cstdint>

#include "convert/pem_reader.h"
#include "findings.h"

// The first tab, vertical tab or form feed in text[0, length); -1 for none.
int first_white_space(const char* text, int length);

// Tells that the white space c at line and column belongs to the field around it.
void white_space_finding(Report& report, int64_t line, int64_t column, char c);

// Tells what is wrong with a field read as a number: field[0, length) as the reader
// takes it (an empty text: only the value is in question), which reads as value.
// what names the field.
void number_findings(Report& report, int64_t line, int64_t column, const char* field, int length, int32_t value,
                     const char* what);
