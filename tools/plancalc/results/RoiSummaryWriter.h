#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "plancalc/frame/MessageError.h"
#include "plancalc/patient/RoiAnalysis.h"

// Writes the region statistics as the XML document "RoiSummary.xml".
class RoiSummaryWriter {
public:
    // Writes its Error record to the client log when constructed from a text; copies write
    // nothing.
    class Error : public MessageError {
    public:
        enum Code {
            INVALID_REQUEST,  // no summary, no path, a bad stream or an empty tag
            NOT_CREATED,      // the file could not be opened; nothing on disk changed
            NOT_A_FILE,       // the name is not a regular file; it was left as it was
            CUT_SHORT,        // the file was not written completely and has been removed
        };
        explicit Error(const std::string& message, Code code = INVALID_REQUEST);
        Error(const Error&) = default;
        Code code() const noexcept { return code_; }

    private:
        Code code_;
    };

    static const char* const FILE_NAME;  // "RoiSummary.xml"

    // One region block: the start line at `indent` tabs, the value elements at indent + 1.
    static void writeRoi(std::ostream& summary, const RoiAnalysis& roi, int indent);
    // One value element; nothing for an empty value.
    static void writeTag(std::ostream& summary, const std::string& name, const std::string& value,
                         int indent);
    // The whole document into `path`, created or truncated. A failed write or close is an
    // error, and the shortened file is removed.
    static void writeToFile(const boost::shared_ptr<std::stringstream>& summary,
                            const std::string& path);
};

// The whole document for the statistics, in their order.
boost::shared_ptr<std::stringstream> createRoiSummary(const std::vector<RoiAnalysis>& analysis);
