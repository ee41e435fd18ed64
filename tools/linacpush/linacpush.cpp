// linacpush: lists the beam models a calculation server holds, or submits one ".bbm"
// beam-model file to it after the operator has confirmed the file's code.

#include "CommissioningLib/CommissioningSession.h"
#include "dosewire/ArrayText.h"
#include "dosewire/DoseCalcSessionError.h"
#include "dosewire/DoseCalcSessionErrorText.h"
#include "dosewire/DosvaraVersion.h"
#include "dosewire/PrintableText.h"
#include "dosewire/UserCredentials.h"
#include "linacpush/Client.h"
#include "linacpush/LinacpushSettings.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Tavri::Array;
using Tavri::toStdString;

const char CLIENT_NAME[] = "linacpush";
const char LIST_MODELS[] = "--ListModels";
const char LOCAL_INTERFACE[] = "--localInterface";
// Compared with the whole text of a communication error in handleCommunicationError, so it must
// match the session's wording exactly; otherwise that handler would not end the process.
const char UNREACHABLE[] = "Unable to connect to server";
// Both limits are inclusive: a first argument of 249 characters passes, one of 250 is refused.
constexpr std::size_t MAX_FIRST_ARGUMENT = 249;
// Fits the longest dotted IPv4 address: four groups of three digits and three dots, 4 * 3 + 3 =
// 15.
constexpr std::size_t MAX_SECOND_ARGUMENT = 15;

// Like the other handlers that take a text, it passes the server's words through printableText,
// which keeps control sequences off the operator's terminal.
void printConnected(const Array<char>& text) {
    std::cout << std::endl
              << "Connection established with server!" << std::endl
              << "Connect message: " << Tavri::printableText(toStdString(text)) << std::endl
              << std::endl;
}
void printError(const Array<char>& text) {
    std::cout << "ERROR: " << Tavri::printableText(toStdString(text)) << std::endl;
}
void printMessage(const Array<char>& text) {
    std::cout << Tavri::printableText(toStdString(text)) << std::endl;
}
void printDisconnected() {
    std::cout << "Disconnected from Server" << std::endl;
}
void printTimeout() {
    std::cout << "Experienced a timeout in the connection with the Server..." << std::endl;
}

// Only the UNREACHABLE text ends the process here, with status 1. After any other communication
// error the handler returns and the run goes on to its own result.
void handleCommunicationError(const Array<char>& text) {
    // The raw text is kept for the comparison below; only the printed copy goes through
    // printableText.
    const std::string message = toStdString(text);
    std::cout << "ERROR: " << Tavri::printableText(message) << std::endl;
    if (message == UNREACHABLE) {
        // Runs on the notifier thread while the main thread waits: end without running
        // static destructors under live threads.
        std::cout.flush();
        std::cerr.flush();
        // std::_Exit need not write out buffered output, so text still held in a C stream could be
        // lost without this.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    std::cerr << "Error occurred in communications" << std::endl;
}

// Takes the events this program prints nothing for. ignoreEvent<> is the form without arguments,
// used for the calculation-started signal.
template <class... Payload>
void ignoreEvent(const Payload&...) {}

// Called before the Client is created, so that the handlers are in place when listModels or submit
// works through the session.
void connectSessionHandlers(Tavri::CommissioningSession& session) {
    session.connectToConnectedSignal(&printConnected);
    session.connectToCompletionSignal(&ignoreEvent<Tavri::DoseResult>);
    session.connectToErrorSignal(&printError);
    session.connectToMessageSignal(&printMessage);
    session.connectToCalcStartedSignal(&ignoreEvent<>);
    session.connectToQueueInfoSignal(&ignoreEvent<Tavri::CalcQueueContainer>);
    session.connectToMachineInfoSignal(&ignoreEvent<Tavri::MachineSpecificationContainer>);
    session.connectToCalcStatusSignal(&ignoreEvent<Tavri::CalcStatusData>);
    session.connectToRequestCancelledSignal(&ignoreEvent<Tavri::RequestID>);
    session.connectToRequestReceivedSignal(&ignoreEvent<Tavri::RequestID>);
    session.connectToCommunicationErrorSignal(&handleCommunicationError);
    session.connectToDisconnectedSignal(&printDisconnected);
    session.connectToTimeoutSignal(&printTimeout);
}

// Runs the session; true when the list was printed or the beam model acknowledged.
bool run(const std::string& first, const std::string& host, bool compress) {
    // An empty identifier makes UserCredentials throw a std::logic_error before the session is
    // constructed; main reports it and returns 1.
    const std::string identifier = Tavri::clientIdentifier();
    std::unique_ptr<Tavri::CommissioningSession> session =
        std::make_unique<Tavri::CommissioningSession>(
            CLIENT_NAME, host, Tavri::UserCredentials(Tavri::toCharArray(identifier)), compress);
    connectSessionHandlers(*session);
    // The client borrows the session through a raw pointer, while the unique_ptr above keeps
    // ownership. The session must therefore exist for as long as listModels or submit runs.
    std::unique_ptr<Tavri::Client> client = std::make_unique<Tavri::Client>(session.get(), host);
    // Only the exact spelling --ListModels asks for the list. Any other text, --listmodels
    // included, is taken as the name of a beam-model file.
    const bool done = first == LIST_MODELS ? client->listModels() : client->submit(first);
    // Also reached when the client returns false, for instance after a wrong code. An exception
    // from listModels or submit skips this line and the close below.
    std::cout << "linacpush-session finished, closing connection" << std::endl;
    session->close();
    session.reset();
    client.reset();
    return done;
}

// Output that did not reach its file (beyond a file-size limit, on a full disk) fails the run:
// what was printed is not the whole list or report.
int checkedOutput(int status) {
    // A buffered stream may notice a failed write only when it is flushed, so the state is tested
    // after the flush. A failure turns status 0 into 1.
    std::cout.flush();
    if (std::cout)
        return status;
    std::cerr << "Error -- the output could not be written completely." << std::endl;
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Output redirected to a file beyond a file-size limit fails the write instead of killing
    // the process.
    signal(SIGXFSZ, SIG_IGN);
    // Printed before the arguments are checked, so it also precedes a usage message. The bit count
    // comes from the pointer size: 8 bytes * 8 gives 64.
    std::cout << std::endl
              << "linacpush Client Program (" << sizeof(void*) * 8 << "-bit)" << std::endl
              << Tavri::DosvaraVersionFull() << std::endl
              << "Using library version: " << toStdString(Tavri::libraryVersion()) << std::endl
              << std::endl;
    // argc counts the program's name, so this accepts two or three arguments.
    if (argc != 3 && argc != 4) {
        std::cerr << "Usage: " << std::endl
                  << " * show available machines/beam-models: " << argv[0]
                  << " --ListModels [Server IP address] --localInterface or --remoteInterface "
                     "(default)"
                  << std::endl
                  << " * submit beam-/machine model: " << argv[0]
                  << " [bbm-file] [Server IP address] --localInterface or --remoteInterface "
                     "(default)"
                  << std::endl;
        return 1;
    }
    const std::string first = argv[1];
    const std::string host = argv[2];
    // Checked before the host, so status 2 wins when both arguments are too long.
    if (first.size() > MAX_FIRST_ARGUMENT) {
        std::cerr << "Error -- first argument '" << first << "' is too long." << std::endl;
        return 2;
    }
    if (host.size() > MAX_SECOND_ARGUMENT) {
        std::cerr << "Error -- second argument '" << host
                  << "' is too long -- expected to be an IP-address of format ***.***.***.***"
                  << std::endl;
        return 3;
    }
    // Compression is off only when the third argument is exactly --localInterface. No third
    // argument, or any other text there, leaves it on.
    const bool compress = !(argc == 4 && std::strcmp(argv[3], LOCAL_INTERFACE) == 0);

    // A reported failure ends with status 1; 0 is kept for a completed list or submission.
    try {
        return checkedOutput(run(first, host, compress) ? 0 : 1);
    } catch (const Tavri::DoseCalcSessionError& e) {
        std::cerr << Tavri::sessionErrorLine(e) << std::endl;
    } catch (const std::logic_error& e) {
        // std::logic_error derives from std::exception, so its handler has to stand before the
        // general one to be reached.
        std::cerr << "Exception (logic_error): " << Tavri::printableText(e.what()) << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "Exception: " << Tavri::printableText(e.what()) << std::endl;
    } catch (...) {
        std::cerr << "Unknown error occurred in Vidazerovore" << std::endl;
    }
    return 1;
}
