// Arbitrary bytes as an RT Plan file for the linear-accelerator and the TomoTherapy readers:
// every input ends in a plan or one of the errors of the reader and of the plan records.
#include <cstdint>

#include <dcmtk/oflog/oflog.h>

#include "DesktopClientDICOM/PlanReader.h"
#include "DesktopClientDICOM/fuzz/ReaderFuzzer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The toolkit's own reports of broken files would drown the fuzzer's output.
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = fuzzInputFile(data, size);
    try {
        const auto plan = PlanReader::getPlanComponents(path);
        plan->setBeamModelID(Dictionary());
    } catch (const PlanReader::Error&) {
    } catch (const PlanComponents::Error&) {
    } catch (const PlanComponents::QuietError&) {
    } catch (const BeamComponents::Error&) {
    }
    try {
        const auto tomo = PlanReader::getTomoPlanComponents(path);
        PlanReader::getPlanComponentsFromTomoPlan(*tomo)->setAllBeamModelIDs("fuzz");
    } catch (const PlanReader::Error&) {
    } catch (const TomoPlanComponents::Error&) {
    } catch (const TomoBeamComponents::Error&) {
    } catch (const PlanComponents::Error&) {
    } catch (const BeamComponents::Error&) {
    }
    return 0;
}
