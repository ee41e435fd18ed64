// plancalc: runs one remote dose calculation for a data directory, or lists the
// calculation server's beam models or queue.
#include <signal.h>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <locale>
#include <memory>
#include <sstream>
#include <string>

#include "dosewire/DosvaraVersion.h"
#include "dosewire/PrintableText.h"
#include "plancalc/frame/ClientLog.h"
#include "plancalc/frame/ResultFile.h"
#include "plancalc/frame/SessionArguments.h"
#include "plancalc/frame/startRecordText.h"
#include "plancalc/frame/zad/emitter.h"
#include "plancalc/frame/zad/ostream_channel.h"
#include "plancalc/frame/zad/text_stream.h"
#include "plancalc/import/AllDataManager.h"
#include "plancalc/session/BeamModelListWriter.h"
#include "plancalc/session/ConsoleSession.h"
#include "plancalc/session/QueueWriter.h"

namespace {

const std::string LIST_MODELS_OPTION = "ListModels";
const std::string LIST_QUEUE_OPTION = "ListQueue";
const std::string BEAM_MODEL_LIST_FILE = "BeamModelList.xml";
const std::string QUEUE_LIST_FILE = "QueueList.xml";

// Goes to the console before the client log exists, and before the arguments are read, so list
// commands and refused options show it too.
void printBanner() {
    std::cout << std::endl;
    std::cout << "Dosvara-plancalc Program (" << 64 << "-bit)" << std::endl;
    std::cout << "Copyright Orvelant. All rights reserved. For use with the Dosvara dose "
                 "calculation only."
              << std::endl;
    std::cout << Tavri::DosvaraVersionFull() << std::endl;
    std::cout << "Using library version: ";
    const Tavri::Array<char> library = Tavri::libraryVersion();
    // Written character by character because the version comes as an array of char, not as a
    // string that the stream could print whole.
    for (char c : library)
        std::cout << c;
    std::cout << std::endl;
    std::cout << std::endl;
}

// A time stream whose seconds carry a point and six digits of microseconds.
void imbueTimeFormat(std::ostringstream& stream, const char* format) {
    // The locale takes ownership of the facet through its reference count, so there is no delete
    // here. Building on the classic locale keeps the user's regional settings out of names and
    // records.
    auto* facet = new boost::posix_time::time_facet(format);
    stream.imbue(std::locale(std::locale::classic(), facet));
}

std::string formatTime(const boost::posix_time::ptime& time, const char* format) {
    std::ostringstream stream;
    imbueTimeFormat(stream, format);
    stream << time;
    return stream.str();
}

// The directory check of the command line; a failing status query counts as absent.
bool isDirectory(const std::string& path) {
    // The overload with an error code does not throw, so an unreadable parent directory gives
    // false instead of ending the program before a log is open.
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::status(path, error);
    return !error && boost::filesystem::is_directory(status);
}

// --ListModels and --ListQueue: one session, the list written to the configuration
// directory. A failure writes the (empty) list all the same, so that no stale list
// stays behind, and ends with status 1.
int runListCommand(bool models) {
    // Settings and target path are obtained before the list is requested. A failure in either
    // returns 1 with no list file written, since there is then no server to ask or no place to
    // write to.
    std::unique_ptr<SessionArguments> settings;
    try {
        settings = AllDataManager::loadDefaultScript();
    } catch (const std::exception& e) {
        std::cerr << Tavri::printableText(e.what()) << std::endl;
        return 1;
    }
    std::string path;
    try {
        path = AllDataManager::getConfigurationDirectory() +
               (models ? BEAM_MODEL_LIST_FILE : QUEUE_LIST_FILE);
    } catch (const std::exception& e) {
        std::cerr << Tavri::printableText(e.what()) << std::endl;
        return 1;
    }
    // Handed to createList, which reports failure through it while still returning a document to
    // write.
    bool failed = false;
    try {
        if (models) {
            std::shared_ptr<std::stringstream> document =
                BeamModelListWriter::createList(settings->server(), settings->clientIdentifier(),
                                                settings->remoteInterface(), failed);
            BeamModelListWriter::writeToFile(document, path);
        } else {
            std::shared_ptr<std::stringstream> document =
                QueueWriter::createList(settings->server(), settings->clientIdentifier(),
                                        settings->remoteInterface(), failed);
            // The queue is also shown on the console; the beam model list goes to its file alone.
            std::cout << document->str() << std::endl;
            QueueWriter::writeToFile(document, path);
        }
        std::cout << "Wrote " << path << std::endl;
        std::cout << std::endl;
    } catch (const BeamModelListWriter::Error& e) {
        std::cout << Tavri::printableText(e.what()) << std::endl;
        return 1;
    } catch (const QueueWriter::Error& e) {
        std::cout << Tavri::printableText(e.what()) << std::endl;
        return 1;
    }
    // A successful write does not hide a failed query: the file is replaced and the status is
    // still 1.
    return failed ? 1 : 0;
}

// The lines that open and close the client log around its records.
void logFrameLine(const std::string& line) {
    clientlog::send(line, RECORD_SOURCE("main"));
}

using LogBuffer = __gnu_cxx::stdio_filebuf<char>;

// Closes the client log. Records that did not reach it (a full disk, a file-size limit) fail
// the run whatever its outcome, since the host reads the log to learn it: the status becomes 1
// and the console says why. A log cut short stays: it is the host's only account of the run.
int closeLog(std::ostream& log, LogBuffer& buffer, const std::string& name, int status) {
    // Flushing first makes a write error show in the stream's state. Closing can fail on its own
    // and does not set that state, so both results are needed below.
    log.flush();
    const bool closed = buffer.close() != nullptr;
    if (!log.fail() && closed)
        return status;
    std::cerr << "Terminated after error: "
              << Tavri::printableText("the client log " + name + " could not be written completely")
              << std::endl;
    return 1;
}

}  // namespace

// Handles a list option at once and otherwise runs one calculation: settle the directories, open
// the log, run the session, close the log. Paths that got as far as opening the log leave through
// closeLog, which has the last word on a status of 0.
int main(int argc, char** argv) {
    // Beyond a file-size limit a write fails (EFBIG) instead of killing the process, so that a
    // result cut short is removed and the log says why.
    signal(SIGXFSZ, SIG_IGN);
    printBanner();

    std::string dataDirectory;
    std::string outputDirectory;
    std::string dataDirectoryError;
    std::string outputDirectoryError;

    if (argc < 2) {
        dataDirectory = ".";
    } else {
        const std::string first = argv[1];
        // Comparing from position 0 is valid for an empty or one-character argument too, which
        // then counts as a directory name.
        if (first.compare(0, 2, "--") == 0) {
            const std::string option = first.substr(2);
            if (option == LIST_MODELS_OPTION)
                return runListCommand(true);
            if (option == LIST_QUEUE_OPTION)
                return runListCommand(false);
            std::cerr << "DosvaraClient called with unrecognized option: '" << first << "'."
                      << std::endl;
            return 1;
        }
        dataDirectory = first;
        // A missing directory does not end the run here. The message is kept and the current
        // directory takes over, so that a log can be opened and hold the error.
        if (!isDirectory(dataDirectory)) {
            dataDirectoryError = "Data Directory " + first + " not present.";
            dataDirectory = ".";
        }
        // Read with exactly two arguments; otherwise the output directory stays empty and is
        // passed on like that.
        if (argc == 3) {
            outputDirectory = argv[2];
            if (!isDirectory(outputDirectory)) {
                outputDirectoryError = "Output Directory " + outputDirectory + " not present.";
                outputDirectory.clear();
            }
        }
    }

    // One clock reading serves both formats, so the time in the log's name and the time in its
    // start record agree to the microsecond.
    const boost::posix_time::ptime start = boost::posix_time::microsec_clock::local_time();
    const std::string startName = formatTime(start, "%Y-%m-%d-%H-%M-%s");
    const std::string startRecord = formatTime(start, "%Y-%m-%d, %H-%M-%s");

    const std::string logName = dataDirectory + "/DosvaraClientLog_" + startName + ".xml";
    ResultFile logResult(logName);
    // Without a log the run stops before any import or connection, and the reason can go to the
    // console alone.
    if (!logResult.isOpen()) {
        if (logResult.whyNotOpen() == ResultFile::Outcome::NOT_A_FILE)
            std::cerr << "DosvaraClient refuses the logfile " << Tavri::printableText(logName)
                      << ": it is not a regular file.\n";
        else
            std::cerr
                << "DosvaraClient could not open logfile: presumably insufficient user rights.\n";
        return 1;
    }
    // The open file passes from logResult to the buffer, and from here on closeLog ends it. The
    // buffer is declared before the stream so that it outlives the stream using it.
    LogBuffer logBuffer(logResult.release(), std::ios::out);
    std::ostream logFile(&logBuffer);

    // Failure is the starting value; only a completed session with a complete log turns it into 0.
    int status = 1;
    {
        // The channel must exist before the first frame line is sent. Its block ends before
        // logFile and logBuffer are destroyed, so it does not outlive the stream it writes to.
        auto channel = zad::make_ostream_channel(
            "logging", logFile,
            zad::glue<zad::message, zad::endl>(zad::message(-1, ""), zad::endl()), __LINE__,
            __FILE__, "main");

        logFrameLine("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
        logFrameLine("<ClientLog>");
        logNotification(
            RECORD_SOURCE("main"),
            startRecordText(Tavri::DosvaraVersionFull(), Tavri::libraryVersion(), startRecord));

        // When both directories are wrong the data directory's message is the one reported.
        const std::string& directoryError =
            !dataDirectoryError.empty() ? dataDirectoryError : outputDirectoryError;
        if (!directoryError.empty()) {
            std::cerr << directoryError << std::endl;
            logError(RECORD_SOURCE("main"), directoryError);
            logFrameLine("</ClientLog>");
            // The root element is closed and the log finished before returning, so that a refused
            // run also leaves a well-formed document.
            return closeLog(logFile, logBuffer, logName, 1);
        }

        try {
            std::unique_ptr<ConsoleSession> session;
            {
                auto data = std::make_unique<AllDataManager>(dataDirectory, outputDirectory);
                // Read before the move below, which leaves data empty. The session then owns the
                // imported data.
                const std::string server = data->getServerAddress();
                session = std::make_unique<ConsoleSession>(std::move(data));
                std::cout << "Attempting to connect to Dosvara-Server @ IP-address '" << server
                          << "'..." << std::endl;
            }
            session->connectToServer();

            const boost::posix_time::ptime end = boost::posix_time::microsec_clock::local_time();
            logNotification(RECORD_SOURCE("main"), "completed ",
                            formatTime(end, "%Y-%m-%d, %H-%M-%s"));
            logFrameLine("</ClientLog>");
            // The end record and the closing tag must be written before this call, since nothing
            // can reach the file after it.
            const int logStatus = closeLog(logFile, logBuffer, logName, 0);
            // Asked before the session is released. Completed with a good log gives 0; completed
            // with a log cut short, or not completed, gives 1.
            const bool completed = session->isCompleted();
            session.reset();
            status = completed ? logStatus : 1;
        } catch (const std::exception& e) {
            // The same text goes to the console and, as the final error, to the log, which is then
            // closed like that of a normal run.
            std::cerr << "Terminated after error: " << Tavri::printableText(e.what()) << std::endl;
            logError(RECORD_SOURCE("main"), "Final Error: ", e.what());
            logFrameLine("</ClientLog>");
            status = closeLog(logFile, logBuffer, logName, 1);
        } catch (...) {
            // An exception of another type offers no text, so the console gets a bare message and
            // the log only its closing tag.
            std::cerr << "Terminated after error." << std::endl;
            logFrameLine("</ClientLog>");
            status = closeLog(logFile, logBuffer, logName, 1);
        }
    }
    return status;
}
