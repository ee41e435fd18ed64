#include "plancalc/frame/private/MemoryStream.h"

namespace {

// Opens the bytes again at the offset where a value was left unread.
class MemoryStreamFactory : public DcmInputStreamFactory {
public:
    MemoryStreamFactory(MemoryStream::Bytes bytes, offile_off_t offset)
        : bytes_(std::move(bytes)), offset_(offset) {}

    DcmInputStream* create() const override { return new MemoryStream(bytes_, offset_); }
    DcmInputStreamFactory* clone() const override { return new MemoryStreamFactory(*this); }
    // Of the library's kinds, the one with nothing beyond this interface.
    DcmInputStreamFactoryType ident() const override { return DFT_DcmInputTempFileStreamFactory; }

private:
    MemoryStream::Bytes bytes_;
    offile_off_t offset_;
};

}  // namespace

MemoryStream::MemoryStream(Bytes bytes, offile_off_t offset) : bytes_(std::move(bytes)) {
    setBuffer(bytes_->data(), static_cast<offile_off_t>(bytes_->size()));
    setEos();
    skip(offset);
}

DcmInputStreamFactory* MemoryStream::newFactory() const {
    return new MemoryStreamFactory(bytes_, tell());
}
