/*
 * Builds a beam-model record from a file in three steps: it checks the extension without touching
 * the disk, has IOHelper read and verify the content, and parses the XML into the record. A
 * failure in one step keeps the later ones from running.
 */
#include "BeamModelIO/BeamModelIOFactory.h"

#include "BeamModelIO/IOHelper.h"

#include <boost/make_shared.hpp>

#include <cstring>
#include <exception>
#include <stdexcept>

namespace Tavri {

namespace {

// Extension of the last path element, "." included; "." and ".." have none.
std::string lastExtension(const std::string& fileName) {
    // Cutting at the last slash of either kind keeps dots in directory names out: "dir.bbm/model"
    // has no extension.
    const std::size_t slash = fileName.find_last_of("/\\");
    const std::string element = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (element == "." || element == "..") {
        return std::string();
    }
    const std::size_t dot = element.rfind('.');
    return dot == std::string::npos ? std::string() : element.substr(dot);
}

}  // namespace

boost::shared_ptr<BeamModelIO> BeamModelIOFactory::makeBeamModelIOFromBbmFile(
    std::string fileName) {
    const std::string extension = lastExtension(fileName);
    // Only these two spellings pass; ".Bbm" is refused.
    if (extension != ".bbm" && extension != ".BBM") {
        throw std::runtime_error("Error: file extension '" + extension + "' is not bbm.");
    }
    boost::property_tree::ptree tree;
    try {
        std::string xml = IOHelper::readStringFromDisk(fileName).first;
        xml.resize(std::strlen(xml.c_str()));  // up to the first zero byte
        tree = BeamModelIO::convertStringToPt(xml);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(e.what());
    } catch (...) {
        // The std::out_of_range for a payload shorter than a checksum arrives here and stays
        // attached as the nested exception.
        std::throw_with_nested(std::runtime_error(
            "Unknown error when trying to decode bbm-file \"" + fileName + "\""));
    }
    return boost::make_shared<BeamModelIO>(tree);
}

}  // namespace Tavri
