#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "dosewire/CalcRequest.h"
#include "dosewire/DoseResult.h"
#include "dosewire/MachineSpecificationContainer.h"

class AllDataManager;

// Forms one calculation request per beam model of the imported plan and matches the
// returned dose results to them.
class CalcRequestManager {
public:
    class Error : public std::exception {
    public:
        enum Code {
            NO_MACHINES = 0,
            MACHINE_NOT_FOUND = 1,
            INVALID_PLAN_DATA = 2,
            NOT_FORMED = 3,
            REQUESTS_TAKEN = 4,
            UNKNOWN_RESULT_ID = 5,
            RESULT_NOT_PENDING = 6
        };

        Error(int code, const std::string& detail);
        int code() const { return code_; }
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        int code_;
        std::string message_;
    };

    using RequestList = std::vector<std::unique_ptr<Tavri::CalcRequest>>;

    // Forms every request and writes their log records; nothing is submitted here.
    CalcRequestManager(AllDataManager& data, const Tavri::MachineSpecificationContainer& machines);
    ~CalcRequestManager();

    CalcRequestManager(const CalcRequestManager&) = delete;
    CalcRequestManager& operator=(const CalcRequestManager&) = delete;

    // The formed requests, with ownership; a second call raises REQUESTS_TAKEN.
    std::unique_ptr<RequestList> calcRequests();
    // Stores one result; true when nothing is pending any more.
    bool storeDoseResult(const Tavri::DoseResult& result);
    bool allStored() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
