/*
 * Runs a session that reports through signals as a sequence of blocking calls. Handlers record
 * each event in a shared State under its mutex and wake the waiting thread, which checks whether
 * its result has arrived or the exchange has ended. Construction has to come first, since it
 * registers the handlers and starts the session; listing and submitting then request the machine
 * list and wait for it. Submitting also reads the model file, asks the operator for a code,
 * assembles the data and waits for the server's acknowledgement.
 */
#include "linacpush/Client.h"

#include "dosewire/ArrayText.h"

#include "BeamModelIO/BeamModelIO.h"
#include "BeamModelIO/BeamModelIOFactory.h"
#include "CommissioningLib/CollimatorLimitsFactory.h"
#include "CommissioningLib/CommissioningSession.h"
#include "dosewire/BeamInfo.h"
#include "dosewire/BeamModelData.h"
#include "dosewire/CollimatorLimits.h"
#include "dosewire/CollimatorTransmission.h"
#include "dosewire/MachineSpecification.h"
#include "dosewire/MachineSpecificationContainer.h"
#include "dosewire/PhotonSourceModel.h"
#include "dosewire/PrintableText.h"
#include "dosewire/UserCredentials.h"
#include "linacpush/BeamModelListWriterToStream.h"
#include "linacpush/LinacpushSettings.h"

#include <boost/make_shared.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <ctime>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace Tavri {

namespace {

// Looked for anywhere in the text that arrives with the connected signal, not compared with the
// whole of it.
const char EXPECTED_SERVER_TYPE[] = "Srv";

std::string commissioningDateNow() {
    const std::time_t now = std::time(nullptr);
    // localtime_r fills this local structure, so no static buffer is shared with other threads.
    // The %X part follows the C locale in force and reads HH:MM:SS in the default one.
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[80];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d.%X", &local);
    return buffer;
}

}  // namespace

// Everything the handlers and the blocking calls exchange. All fields are read and written with
// the mutex held, and each handler notifies after its change, so a waiter cannot miss one between
// its test and its sleep.
struct Client::State {
    boost::mutex mutex;
    boost::condition_variable_any condition;
    // Set by an error or an acknowledgement and never cleared: after either, later waits return at
    // once, and a request for the list then succeeds only if the list is already there.
    bool finished = false;
    bool connected = false;
    bool disconnected = false;
    std::string connectText;
    boost::shared_ptr<MachineSpecificationContainer> machines;

    bool ended() const { return finished || disconnected; }

    // The caller must hold the lock, which is released only while sleeping. The loop tests again
    // after each wake-up, since wake-ups can be spurious or belong to another event. It can return
    // with ready still false, so callers check their result afterwards.
    template <class Predicate>
    void waitFor(boost::unique_lock<boost::mutex>& lock, Predicate ready) {
        while (!ready() && !ended()) {
            condition.wait(lock);
        }
    }

    void onMachineInfo(const MachineSpecificationContainer& list) {
        boost::lock_guard<boost::mutex> lock(mutex);
        // Stores a copy of its own, because the reference is only the handler's argument; a later
        // list replaces an earlier one.
        machines = boost::make_shared<MachineSpecificationContainer>(list);
        condition.notify_one();
    }
    void onConnected(const Array<char>& text) {
        boost::lock_guard<boost::mutex> lock(mutex);
        connected = true;
        connectText = toStdString(text);
        condition.notify_one();
    }
    void onDisconnected() {
        boost::lock_guard<boost::mutex> lock(mutex);
        disconnected = true;
        condition.notify_one();
    }
    void onError(const Array<char>& text) {
        boost::lock_guard<boost::mutex> lock(mutex);
        std::cout << printableText(toStdString(text)) << std::endl;
        // Ends the wait without setting acknowledged, which is how submit tells a failure from a
        // success.
        finished = true;
        condition.notify_one();
    }
    void onBeamModelReceived(const BeamInfo& info) {
        boost::lock_guard<boost::mutex> lock(mutex);
        std::cout << "Beam model " << printableText(toStdString(info.beamModelID())) << ", "
                  << printableText(toStdString(info.commissioningDate())) << ", R"
                  << info.receiptNmbr() << " was added to the server database." << std::endl;
        acknowledged = true;
        finished = true;
        condition.notify_one();
    }

    // Distinguishes the two causes of finished; only the beam-model-received handler sets it.
    bool acknowledged = false;
};

Client::Client(CommissioningSession* session_, const std::string& host_)
    : state(boost::make_shared<State>()), session(session_), host(host_) {
    // The handlers capture this pointer and not the client, so a handler still running while the
    // client is destroyed keeps a valid State.
    const boost::shared_ptr<State> s = state;
    connections.emplace_back(session->connectToMachineInfoSignal(
        [s](const MachineSpecificationContainer& list) { s->onMachineInfo(list); }));
    connections.emplace_back(
        session->connectToConnectedSignal([s](const Array<char>& text) { s->onConnected(text); }));
    connections.emplace_back(session->connectToDisconnectedSignal([s] { s->onDisconnected(); }));
    connections.emplace_back(session->connectToCommunicationErrorSignal(
        [s](const Array<char>& text) { s->onError(text); }));
    connections.emplace_back(
        session->connectToErrorSignal([s](const Array<char>& text) { s->onError(text); }));
    connections.emplace_back(session->connectToBeamModelReceivedSignal(
        [s](const BeamInfo& info) { s->onBeamModelReceived(info); }));

    // Handlers were connected before the start so that no early event is lost. The mutex is not
    // recursive and is held across start(), so signals have to arrive on another thread; those
    // handlers block until waitFor releases the lock.
    boost::unique_lock<boost::mutex> lock(state->mutex);
    session->start();
    // A failed connection does not throw: the constructor returns normally and submit finds
    // connected still false.
    state->waitFor(lock, [&] { return state->connected; });
}

// connections is the last member and so is destroyed first, which detaches the handlers before the
// client drops its own reference to the State.
Client::~Client() = default;

bool Client::listModels() {
    boost::unique_lock<boost::mutex> lock(state->mutex);
    session->getMachineDescriptions();
    state->waitFor(lock, [&] { return state->machines != nullptr; });
    // Tests the list rather than the end flags, so a list that arrived just before a disconnection
    // is still printed.
    if (!state->machines) {
        return false;
    }
    std::cout << printableText(BeamModelListWriterToStream::write(state->machines)->str())
              << std::endl;
    // Dropped so that the next call waits for a new list instead of printing this one again.
    state->machines.reset();
    return true;
}

bool Client::submit(const std::string& fileName) {
    {
        // Locked only for this check, so handlers are not held up while the file is read and
        // parsed.
        boost::lock_guard<boost::mutex> lock(state->mutex);
        if (!state->connected ||
            state->connectText.find(EXPECTED_SERVER_TYPE) == std::string::npos) {
            std::cerr << "Error -- connection attempt to the wrong type of Dosvara-server. This "
                         "version of linacpush only connects to version '"
                      << EXPECTED_SERVER_TYPE << "'. Exiting." << std::endl;
            return false;
        }
    }
    if (fileName.empty()) {
        throw std::runtime_error("File name of beam model file was empty");
    }
    boost::shared_ptr<BeamModelIO> beamModel;
    try {
        if (fileName.find(".bbm") == std::string::npos) {
            // Caught by the first handler below, so the operator sees this text wrapped in the
            // message that names the file.
            throw std::runtime_error("File name did not contain the valid extension .bbm");
        }
        beamModel = BeamModelIOFactory::makeBeamModelIOFromBbmFile(fileName);
        std::cout << "Initialized beam model from the following file: " << fileName << std::endl;
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("Error parsing the beam-model file '" + fileName +
                                 "'. Error message: '" + e.what());
    } catch (...) {
        // Exceptions of other types are kept nested inside the new one, so a caller can still get
        // at the cause with std::rethrow_if_nested.
        std::throw_with_nested(
            std::runtime_error("Could not read beam model information from file '" + fileName));
    }
    const std::string id = beamModel->source_model_id;
    if (id.empty()) {
        throw std::runtime_error(
            "No beam model ID specified in input file; specify via <source_model_id>-entry in "
            "xml-file.");
    }

    // Held to the end of the method except while waitFor sleeps. Events raised during the prompt
    // or the submission therefore wait at the mutex, and their handlers run once a wait releases
    // it.
    boost::unique_lock<boost::mutex> lock(state->mutex);
    // Without this, a list received earlier would satisfy the wait immediately and the search for
    // the ID would use old data.
    state->machines.reset();
    std::cout << "Looking for availability of machine-/beam-model data with machineID '"
              << printableText(id) << "' in Server database." << std::endl;
    session->getMachineDescriptions();
    state->waitFor(lock, [&] { return state->machines != nullptr; });
    if (!state->machines) {
        return false;
    }

    // Existing models with the same ID do not stop the submission; the count only decides whether
    // the note further down is printed.
    unsigned present = 0;
    for (std::size_t i = 0; i < state->machines->count(); ++i) {
        const MachineSpecification& machine = state->machines->machine(i);
        if (toStdString(machine.beamModelID()) == id) {
            std::cerr << " * beam model with machineID '" << printableText(id)
                      << "' already present in Server database: R" << machine.receiptNmbr()
                      << std::endl;
            ++present;
        }
    }

    const std::string code = BeamModelIO::code(fileName);
    std::cout << "\nConfirm by typing 4-character beam model code: " << std::endl;
    std::string answer;
    // Reads a single word and skips leading whitespace. At end of input the answer stays empty and
    // does not match a 4-character code, so nothing is submitted unattended.
    std::cin >> answer;
    if (answer != code) {
        std::cout << "Code mismatch. Aborting beam model submission." << std::endl;
        return false;
    }

    // The code becomes part of the stored name: "linac.bbm" with code "AB12" is sent as "linac.bbm
    // AB12".
    const std::string name = fileName + " " + code;
    CollimatorLimitsFactory limitsFactory;
    limitsFactory.setMlcType(beamModel->type)
        .setLeafEdges(beamModel->leaf_edges)
        .setMaxLeafRetractions(beamModel->max_leaf_retractions)
        .setMaxXJawRetraction(beamModel->max_xjaw_retraction)
        .setMaxYJawRetraction(beamModel->max_yjaw_retraction);
    const boost::shared_ptr<CollimatorLimits> collimatorLimits =
        boost::make_shared<CollimatorLimits>(limitsFactory.make());

    const UserCredentials owner(toCharArray(beamModelOwnerIdentifier()));
    // The date is the local time of this submission, not a value from the file.
    const BeamInfo info(toCharArray(id), toCharArray(name),
                        toCharArray(beamModel->nominal_energy_id),
                        toCharArray(commissioningDateNow()), owner);
    const MachineSpecification machine(info, *collimatorLimits);
    const BeamModelIO& r = *beamModel;
    // The arguments go by position, here and for the source model below, so their order must
    // follow the constructor's parameters.
    const CollimatorTransmission transmission(
        r.type, r.sid, r.source_mlc_plane_distance, r.source_yjaw_plane_distance,
        r.source_xjaw_plane_distance, r.leaf_height, r.xjaw_height, r.yjaw_height,
        r.leaf_edge_width, r.leaf_gap_width, r.leaf_end_correction, r.xjaw_end_correction,
        r.yjaw_end_correction, r.xjaw_backscatter, r.yjaw_backscatter, r.mlc_scatter, r.xjaw_shift,
        r.yjaw_shift, r.leaf_shift);
    const PhotonSourceModel source(
        r.source_model_id, r.vendor_id, r.nominal_energy, r.max_field_tangens, r.pri_weight,
        r.sigma_pri, r.min_energy, r.emax_pri, r.b_pri, r.pri_spectrum_param_oa_inc,
        r.central_att_fac, r.peri_att_fac, r.att_material_const, r.sec_src_pos, r.sec_weight,
        r.sigma_sec, r.b_sec, r.contamination_src_pos, r.e_weight, r.sigma_e, r.emax_e, r.emean_e,
        r.e_fluence_profile_unit, r.e_fluence_profile);
    const boost::shared_ptr<BeamModelData> data =
        boost::make_shared<BeamModelData>(machine, transmission, source);

    std::cout << "Ready to submit beam model with nominalEnergyID: '"
              << printableText(r.nominal_energy_id) << "'\n"
              << "to server " << host << " \n"
              << std::flush;
    if (present > 0) {
        std::cout << "NOTE: " << present << " beam model(s) with the same beamModelID '"
                  << printableText(id)
                  << "' are already present in the beam model database of the server"
                  << "  -- submission will add a new version (with new unique receipt number) of "
                     "the beam model with this ID to the server database."
                  << std::endl;
    }
    try {
        std::cout << "Submitting beam model to server database." << std::endl;
        // Returning without an exception does not yet mean the server has stored the model; that
        // is known only after the wait below.
        session->submit(*data);
        std::cout << " Done!" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << " ERROR: " << printableText(e.what()) << std::endl;
        return false;
    }
    // The predicate is never true, so only an acknowledgement, an error or a disconnection ends
    // this wait, and acknowledged then tells which kind it was.
    state->waitFor(lock, [] { return false; });
    return state->acknowledged;
}

}  // namespace Tavri
