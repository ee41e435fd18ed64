/*
 * Turns the beam models of an imported plan into calculation requests and matches dose results to
 * them by request ID. The constructor does the forming: it looks up a machine specification for
 * each plan entry and builds one request with the ID plan ID, underscore, index. calcRequests()
 * then hands the list over once, and storeDoseResult() takes the results in whatever order they
 * arrive. The vector of issued IDs keeps plan order and gives the beam model index, while the
 * vector of pending IDs shrinks until the plan is complete. The data import and the machine
 * container are held as plain pointers and must outlive the manager.
 */
#include "plancalc/session/CalcRequestManager.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "dosewire/MCCalibrationMethod.h"
#include "dosewire/UncertaintyContainer.h"
#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/escapeXML.h"
#include "plancalc/frame/toCharArray.h"
#include "plancalc/import/AllDataManager.h"

namespace {

// The settings hold the accuracy level and dose mode either as dosewire's classes or by
// their numbers; both give the classes here.
template <class T>
Tavri::UncertaintyContainer uncertaintyOf(const T& value) {
    // The test is made at compile time, so the casts are instantiated only for an enum and the
    // plain return only for a class type. An enumerator with the value 2 becomes the enumerator of
    // the target type with the value 2, so both enums must number their values alike.
    if constexpr (std::is_enum_v<T>)
        return Tavri::UncertaintyContainer(
            static_cast<Tavri::UncertaintyContainer::CalculationUncertainty>(
                static_cast<int>(value)));
    else
        return value;
}

template <class T>
Tavri::MCCalibrationMethod calibrationOf(const T& value) {
    if constexpr (std::is_enum_v<T>)
        return Tavri::MCCalibrationMethod(
            static_cast<Tavri::MCCalibrationMethod::Method>(static_cast<int>(value)));
    else
        return value;
}

// Each text ends with an opening quote that the Error constructor closes after the detail. A null
// return marks a code without a text.
const char* errorText(int code) {
    switch (code) {
        case CalcRequestManager::Error::NO_MACHINES:
            return "Empty set of machine specifications obtained from server: '";
        case CalcRequestManager::Error::MACHINE_NOT_FOUND:
            return "Requested machine specification not found on server: '";
        case CalcRequestManager::Error::INVALID_PLAN_DATA:
            return "Invalid plan data for calculation request: '";
        case CalcRequestManager::Error::NOT_FORMED:
            return "Calculation request could not be formed: '";
        case CalcRequestManager::Error::REQUESTS_TAKEN:
            return "Illegal request for calculation request data: '";
        case CalcRequestManager::Error::UNKNOWN_RESULT_ID:
            return "Invalid calculation request ID received for storage: '";
        case CalcRequestManager::Error::RESULT_NOT_PENDING:
            return "Illegal request for storage of dose result: '";
        default:
            return nullptr;
    }
}

}  // namespace

// MACHINE_NOT_FOUND with the detail "A_revision 7" gives "CRM: Requested machine specification not
// found on server: 'A_revision 7'". A code without a text drops the detail, but code() still
// returns the number as passed in.
CalcRequestManager::Error::Error(int code, const std::string& detail) : code_(code) {
    const char* text = errorText(code);
    if (text == nullptr)
        message_ = "CRM: Unknown error in CalcRequestManager";
    else
        message_ = std::string("CRM: ") + text + detail + "'";
}

struct CalcRequestManager::Impl {
    AllDataManager* data;
    const Tavri::MachineSpecificationContainer* machines;
    // Entry i belongs to machines->machine(i). The lookup relies on this shared index.
    std::vector<std::string> serverModelIDs;
    std::string beamModelDescription;
    std::unique_ptr<RequestList> requests;
    // Never shortened, so a position here equals the index of the plan's beam model.
    std::vector<std::string> issued;
    // The issued IDs whose result has not yet arrived.
    std::vector<std::string> pending;

    const Tavri::MachineSpecification& findMachineSpecification(const BeamModelVersionEntry& entry);
};

// Scans the server's list for the model ID and then decides by receipt number. The reference
// returned points into the machine container.
const Tavri::MachineSpecification& CalcRequestManager::Impl::findMachineSpecification(
    const BeamModelVersionEntry& entry) {
    const Tavri::MachineSpecification* chosen = nullptr;
    // Starting at -1 lets a receipt number of 0 win, while one that is negative after the cast is
    // never picked as the latest.
    std::int64_t best = -1;
    for (std::size_t i = 0; i < serverModelIDs.size(); ++i) {
        if (serverModelIDs[i] != entry.ModelID)
            continue;
        const Tavri::MachineSpecification& candidate = machines->machine(i);
        // Receipt numbers compare as signed 32-bit values.
        const std::int64_t receipt = static_cast<std::int32_t>(candidate.receiptNmbr());
        // Revision -1 asks for the latest one: with receipts 3, 7 and 5 the scan keeps 3, then 7,
        // and ignores 5. Of equal receipts the first stays.
        if (entry.Revision == -1) {
            if (receipt > best) {
                best = receipt;
                chosen = &candidate;
            }
        } else if (receipt == entry.Revision) {
            // An exact revision is settled by the first match, so the scan can stop.
            chosen = &candidate;
            break;
        }
    }
    if (chosen == nullptr) {
        std::string detail = entry.ModelID;
        // The revision is named only if one was asked for: "A_revision 7", but plain "A" for the
        // latest.
        if (entry.Revision != -1)
            detail += "_revision " + std::to_string(entry.Revision);
        throw Error(Error::MACHINE_NOT_FOUND, detail);
    }
    return *chosen;
}

CalcRequestManager::CalcRequestManager(AllDataManager& data,
                                       const Tavri::MachineSpecificationContainer& machines)
    : impl_(std::make_unique<Impl>()) {
    impl_->data = &data;
    impl_->machines = &machines;
    // Checked before the plan, so an empty server list is reported as NO_MACHINES even if the plan
    // has no beam models either.
    if (machines.count() == 0)
        throw Error(Error::NO_MACHINES, "");
    for (std::size_t i = 0; i < machines.count(); ++i)
        impl_->serverModelIDs.push_back(toStdString(machines.machine(i).beamModelID()));

    const std::vector<BeamModelVersionEntry>& entries = data.getBeamModels();
    if (entries.empty())
        throw Error(Error::INVALID_PLAN_DATA, "");
    // Sized in advance with null pointers; the loop fills slot i for plan entry i. If a lookup
    // throws, the constructor fails and the requests formed so far are destroyed with impl_.
    impl_->requests = std::make_unique<RequestList>(entries.size());

    const SessionArguments& arguments = data.getSessionArguments();
    const Tavri::UncertaintyContainer uncertainty = uncertaintyOf(arguments.minimumUncertainty());
    const Tavri::MCCalibrationMethod calibration = calibrationOf(arguments.calibration());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Plan "P" with two beam models gives "P_0" and "P_1". The description below counts from 1
        // instead, so "P_0" is "Model 1" there.
        const std::string requestID = data.getPlanID() + "_" + std::to_string(i);
        const Tavri::MachineSpecification& machine = impl_->findMachineSpecification(entries[i]);
        const std::string receipt = std::to_string(machine.receiptNmbr());
        impl_->beamModelDescription += " Model " + std::to_string(i + 1) + ": " +
                                       toStdString(machine.beamModelID()) + "_revision " + receipt +
                                       data.getCorrectionsDescription(machine);
        (*impl_->requests)[i] = std::make_unique<Tavri::CalcRequest>(
            toCharArray(requestID), uncertainty, calibration, data.getPatientModel(),
            data.getPlanData(machine), machine);
        impl_->issued.push_back(requestID);
        impl_->pending.push_back(requestID);

        logNotification(RECORD_SOURCE(__func__), "Issued calculation request ", requestID,
                        " with BeamModelID ", entries[i].ModelID, " revision ", receipt);
        logNotification(RECORD_SOURCE(__func__), "Uncertainty setting ",
                        toStdString(uncertainty.toString()));
        logNotification(RECORD_SOURCE(__func__), "Dose calibration setting ",
                        toStdString(calibration.methodAsString()));
    }
}

// Defined here because Impl must be a complete type where the unique_ptr destroys it.
CalcRequestManager::~CalcRequestManager() = default;

std::unique_ptr<CalcRequestManager::RequestList> CalcRequestManager::calcRequests() {
    if (!impl_->requests)
        throw Error(Error::REQUESTS_TAKEN, "");
    // The move leaves the member null, which is how a second call is recognised. The ID vectors
    // stay, so results can still be matched afterwards.
    return std::move(impl_->requests);
}

bool CalcRequestManager::storeDoseResult(const Tavri::DoseResult& result) {
    const std::string id = toStdString(result.requestID().calcRequestID());
    // Two searches tell two errors apart: an ID that was never issued, and one whose result has
    // already come in, such as a second "P_0".
    const auto issued = std::find(impl_->issued.begin(), impl_->issued.end(), id);
    if (issued == impl_->issued.end())
        throw Error(Error::UNKNOWN_RESULT_ID, id);
    const auto pending = std::find(impl_->pending.begin(), impl_->pending.end(), id);
    if (pending == impl_->pending.end())
        throw Error(Error::RESULT_NOT_PENDING, id);
    // Removed before the evaluation. If that throws, the result still counts as arrived and
    // allStored() can become true, so the caller has to remember the failure itself.
    impl_->pending.erase(pending);

    // For "P_1" the position is 1, which selects the second beam model. This needs getBeamModels()
    // to keep the order it had in the constructor.
    const std::size_t k = static_cast<std::size_t>(issued - impl_->issued.begin());
    impl_->data->evaluateSpecificationPoints(result.dose().grid(),
                                             impl_->data->getBeamModels().at(k));
    if (!impl_->pending.empty())
        return false;
    // Reached with the last outstanding result only, when the description covers all models.
    impl_->data->setBeamModelDescription(impl_->beamModelDescription);
    return true;
}

bool CalcRequestManager::allStored() const {
    return impl_->pending.empty();
}
