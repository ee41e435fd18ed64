/*
 * Turns export text into checked numbers and points. The number functions report a status instead
 * of throwing, so that Group can chain several values and wholeValue can word the error;
 * xyzChildren throws by itself and moves the parser's cursor.
 */
#include "plancalc/translation/cyberknife/private/CKExportParsing.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace ckexport {

Parsed toWhole(const std::string& text, std::int32_t& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Parsing in long long keeps values just past 32 bits exact for the range test: "3000000000"
    // is OutOfRange, while "12.7" gives 12. The output stays untouched on failure.
    const long long number = std::strtoll(begin, &end, 10);
    if (end == begin)
        return Parsed::NotANumber;
    if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX)
        return Parsed::OutOfRange;
    value = static_cast<std::int32_t>(number);
    return Parsed::Ok;
}

Parsed toDecimal(const std::string& text, double& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double number = std::strtod(begin, &end);
    // strtod accepts the words "nan" and "inf" and turns "1e999" into infinity, so both are tested
    // on the result.
    if (end == begin || std::isnan(number))
        return Parsed::NotANumber;
    if (std::isinf(number))
        return Parsed::OutOfRange;
    value = number;
    return Parsed::Ok;
}

std::string joined(const std::string& x, const std::string& y, const std::string& z) {
    return x + ", " + y + ", " + z;
}

std::array<std::string, 3> xyzChildren(XMLParser& report, const std::string& what) {
    const std::string missing = "DICOM image set " + what + " did not contain ";
    std::array<std::string, 3> texts;
    if (!report.moveToChild(tag::X))
        throw Error(Error::MISSING_CONTENT, missing + "X tag. ");
    texts[0] = report.getValue();
    // Only the very next sibling is accepted, so a Y that follows another element is reported as
    // missing.
    if (!report.moveToNextSibling() || report.getName() != tag::Y)
        throw Error(Error::MISSING_CONTENT, missing + "Y tag. ");
    texts[1] = report.getValue();
    if (!report.moveToNextSibling() || report.getName() != tag::Z)
        throw Error(Error::MISSING_CONTENT, missing + "Z tag. ");
    texts[2] = report.getValue();
    report.moveToParent();
    return texts;
}

Point iecToDicomPoint(const Point& p) {
    // A quarter turn about x: (1, 2, 3) becomes (1, -3, 2). Extents swap the same axes without the
    // sign.
    return {p[0], -p[2], p[1]};
}

std::int32_t wholeValue(XMLParser& parser, const char* parent, const char* child,
                        const std::string& what) {
    const std::string raw = parser.getChildText(parent, 0, child, 0);
    std::int32_t value = 0;
    Group()
        .whole(raw, value)
        .check(what + " could not be interpreted as a number: " + raw,
               what + " value was out of range: " + raw);
    return value;
}

}  // namespace ckexport
