/*
 * Gives the table removal tests the full text of each expected record, including the leading tab
 * and the element tags, because records are compared as whole strings.
 */
#pragma once

#include <string>

// The Notification records of the couch removal.
inline const std::string couchNotFound =
    "\t<Notification>Treatment table could not be removed because it was not found in image "
    "set.</Notification>";
inline const std::string couchOneSurface =
    "\t<Notification>Treatment table may not have been identified correctly: only one table "
    "surface found.</Notification>";

// The row is the innermost one removed, such as 33 when rows 33 to 39 go.
inline std::string couchLocated(int row) {
    return "\t<Notification>Treatment table was located in image row '" + std::to_string(row) +
           "' (position 0 is top, increasing down) and was removed.</Notification>";
}
