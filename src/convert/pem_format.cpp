/*
 * Sorts a record line's field number into its kind by the header's numbering, and turns that kind
 * into fixed words for messages.
 */
#include "convert/pem_format.h"

RecordField record_field(int field) {
    switch (field) {
        case KEYWORD_FIELD:
            return RecordField::keyword;
        case BOX_X1_FIELD:
            return RecordField::box_x1;
        case BOX_Y1_FIELD:
            return RecordField::box_y1;
        case BOX_X2_FIELD:
            return RecordField::box_x2;
        case BOX_Y2_FIELD:
            return RecordField::box_y2;
        case POINT_COUNT_FIELD:
            return RecordField::point_count;
        default:
            // Numbers without a case of their own: 14 to 26 are unread, as is a negative one,
            // while 31, being 28 + 2 * 1 + 1, is point 1's y.
            return field >= FIRST_POINT_FIELD ? RecordField::point : RecordField::unread;
    }
}

const char* record_field_name(RecordField field) {
    switch (field) {
        case RecordField::keyword:
            return "the keyword";
        case RecordField::unread:
            return "a field no pass reads";
        case RecordField::box_x1:
            return "box_x1";
        case RecordField::box_y1:
            return "box_y1";
        case RecordField::box_x2:
            return "box_x2";
        case RecordField::box_y2:
            return "box_y2";
        case RecordField::point_count:
            return "point_count";
        case RecordField::point:
            return "a point";
    }
    // Reached only by a value that is no enumerator, so the result is never null.
    return "";
}
