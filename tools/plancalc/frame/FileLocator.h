#pragma once

#include <memory>
#include <string>
#include <vector>
#include "plancalc/frame/MessageError.h"

// Scans a data directory once and sorts its files into the kinds the import
// needs: one each of the single kinds (plans, structure set, registration,
// CyberKnife exports) and the CT images of one series. Reads no more of a
// file than its classification needs.
class FileLocator {
public:
    class Error : public MessageError {
    public:
        using MessageError::MessageError;
    };

    // Scans `directory` ("." when empty, listed flat; any other path
    // recursively); throws on the first failure.
    explicit FileLocator(const std::string& directory);
    ~FileLocator();

    FileLocator(const FileLocator&) = delete;
    FileLocator& operator=(const FileLocator&) = delete;

    const std::string& getRTPlanFile() const;
    const std::string& getCyberKnifePlanFile() const;
    const std::string& getCyberKnifePlanDetailFile() const;
    const std::string& getCyberKnifeReportsFile() const;
    const std::string& getTomoPlanFile() const;
    const std::string& getRTStructureSetFile() const;
    const std::string& getRegistrationFile() const;
    const std::vector<std::string>& getCTImageFiles() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
