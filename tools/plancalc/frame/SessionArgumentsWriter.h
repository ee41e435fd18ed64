#pragma once

#include <map>
#include <string>

#include "plancalc/frame/MessageError.h"
#include "plancalc/frame/SessionArguments.h"

// Writes the settings that shaped a calculation back as a settings script
// ("SessionRecovery.xml") that the settings reader reads again. Leaves out
// the server connection, the directories, the input files and the client
// identifier.
class SessionArgumentsWriter {
public:
    class Error : public MessageError {
    public:
        enum class Code {
            OTHER,
            NOT_A_FILE,  // the script's name is not a regular file; it was left as it was
        };
        explicit Error(const std::string& message, Code code = Code::OTHER)
            : MessageError(message), code_(code) {}
        Code code() const noexcept { return code_; }

    private:
        Code code_;
    };

    static void write(const std::string& fileName, const SessionArguments& arguments);

private:
    static std::string openTag(const std::string& key);
    static std::string closeTag(const std::string& key);
    static void writeValidationItems(std::string& out, const SessionArguments& arguments);
    static void writeValidationItem(std::string& out, const std::string& key,
                                    ValidationLevel level);
    static void writeBeamModelVersionMap(std::string& out, const SessionArguments& arguments);
    static void writeGridSize(std::string& out, const SessionArguments& arguments);
    static void writeKeywordValue(std::string& out, const std::string& key, int value,
                                  const std::map<int, std::string>& names);
    static void writeHUToDensityMap(std::string& out, const SessionArguments& arguments);
    static void writeROIDensityMap(std::string& out, const SessionArguments& arguments);
    static void writeDensityRange(std::string& out, const std::string& key,
                                  const DensityOverrideRange& range);
};
