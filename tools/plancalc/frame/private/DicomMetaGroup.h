#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/ofstd/offile.h>

#include <vector>

// Whether the file's first bytes carry "DICM" after the 128-byte preamble.
bool hasDicomMarker(const std::vector<unsigned char>& head);

// Whether the meta group at the start of `head` is sound: read strictly (explicit little
// endian, to the end its group length gives, else while its elements are of group 0002, no
// sequence inside) it ends at `libraryEnd`, where the library's reader ended it, and names the
// syntax the library found in it.
bool soundMetaGroup(const std::vector<unsigned char>& head, offile_off_t libraryEnd,
                    const DcmXfer& named);
