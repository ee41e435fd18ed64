#pragma once

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcistrma.h>
#include <dcmtk/dcmdata/dcistrmb.h>

#include <memory>
#include <vector>

// A DICOM input stream over bytes in memory that the library treats as it treats a file
// stream: it may leave a long value unread and load it later through the stream's factory, and
// so skips it, measuring its length against the bytes that are there, instead of allocating
// whatever length an element claims. The bytes live as long as the stream or any value left
// for later. Memory is no file: no file-size limit applies to it.
class MemoryStream : public DcmInputBufferStream {
public:
    using Bytes = std::shared_ptr<const std::vector<unsigned char>>;

    // From `offset` of `bytes` to their end.
    explicit MemoryStream(Bytes bytes, offile_off_t offset = 0);

    DcmInputStreamFactory* newFactory() const override;

private:
    Bytes bytes_;
};
