/*
 * Walks the meta group at the start of a file as explicit little-endian elements and accepts it
 * only if its end and its transfer syntax match what the caller passes in. The position moves on
 * only past values that lie wholly inside the buffer, so nothing is read beyond it.
 */
#include "plancalc/frame/private/DicomMetaGroup.h"

#include <dcmtk/dcmdata/dcvr.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::uint16_t word(const unsigned char* b) {
    return static_cast<std::uint16_t>(b[1] << 8 | b[0]);
}

std::uint32_t doubleWord(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[3]) << 24 | static_cast<std::uint32_t>(b[2]) << 16 |
           static_cast<std::uint32_t>(b[1]) << 8 | b[0];
}

}  // namespace

bool hasDicomMarker(const std::vector<unsigned char>& head) {
    return head.size() >= 132 && std::memcmp(head.data() + 128, "DICM", 4) == 0;
}

bool soundMetaGroup(const std::vector<unsigned char>& head, offile_off_t libraryEnd,
                    const DcmXfer& named) {
    const std::uint64_t start = hasDicomMarker(head) ? 132 : 0;
    const std::uint64_t size = head.size();
    std::uint64_t at = start;
    std::uint64_t groupEnd = 0;  // 0: no group length
    std::string syntax;
    bool found = false;
    while (at + 8 <= size) {
        const unsigned char* e = head.data() + at;
        const std::uint16_t group = word(e);
        const std::uint16_t element = word(e + 2);
        // A group length keeps the walk going over elements of other groups up to groupEnd;
        // without one, the first such element ends it.
        if (group != 0x0002 && !(groupEnd != 0 && at < groupEnd))
            break;
        const DcmVR vr(std::string(reinterpret_cast<const char*>(e + 4), 2).c_str());
        if (!vr.isStandard() || vr.getEVR() == EVR_SQ)
            return false;
        std::uint64_t length = word(e + 6);
        std::uint64_t value = at + 8;
        if (vr.usesExtendedLengthEncoding()) {
            if (at + 12 > size)
                return false;
            length = doubleWord(e + 8);
            value = at + 12;
        }
        // The sum is 64-bit, so a huge 32-bit length cannot wrap round and pass. 0xFFFFFFFF means
        // undefined length, which gives no end to step to.
        if (length == 0xFFFFFFFFu || value + length > size)
            return false;
        // The length counts from the end of its own value: with start 132 the value lies at 140,
        // so a length of 200 puts groupEnd at 344.
        if (group == 0x0002 && element == 0x0000 && at == start && length == 4)
            groupEnd = value + 4 + doubleWord(head.data() + value);
        if (group == 0x0002 && element == 0x0010) {
            syntax.assign(reinterpret_cast<const char*>(head.data() + value), length);
            // Values are padded to even length, so the padding must go before the lookup by name.
            while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' '))
                syntax.pop_back();
            found = true;
        }
        at = value + length;
    }
    return found && static_cast<offile_off_t>(at) == libraryEnd &&
           (groupEnd == 0 || at == groupEnd) &&
           DcmXfer(syntax.c_str()).getXfer() == named.getXfer();
}
