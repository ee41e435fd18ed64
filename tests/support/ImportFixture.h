#pragma once

#include <string>

#include "tests/support/StandInServer.h"

// The settings script of the tests' runs: the stand-in server on 127.0.0.1 and the test
// client's identifier, with room for more keys.
struct ImportFixture {
    static std::string settingsScript(const std::string& extraKeys = "") {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>\n"
               "\t<Server>127.0.0.1</Server>\n\t<RemoteInterface>TRUE</RemoteInterface>\n"
               "\t<MinimumUncertainty>FAST</MinimumUncertainty>\n"
               "\t<Calibration>DOSETOWATER</Calibration>\n"
               "\t<ClientIdentifier>plancalc-test-client</ClientIdentifier>\n" +
               extraKeys + "</Settings>\n";
    }
};

// Machines of the stand-in server with the given collimator limits (JSON) and energies:
// LINAC1_6X in revisions 3, 7 and 7 (the first 7 named "Linac 1 first"), LINAC1_10X in
// revision 2.
inline std::string machineFixtureWith(const std::string& limits, const std::string& extra,
                                      const std::string& energy6X = "6MV",
                                      const std::string& energy10X = "6MV") {
    auto machine = [&](const std::string& id, const std::string& name, int receipt) {
        return "{\"beamModelID\": \"" + id + "\", \"name\": \"" + name + "\", \"energy\": \"" +
               (id == "LINAC1_10X" ? energy10X : energy6X) +
               "\", \"commissioningDate\": \"2020-12-01\", \"owner\": "
               "\"physics\", \"receiptNmbr\": " +
               std::to_string(receipt) + ", " + limits + "}";
    };
    return "{\"sessionId\": 42, \"doseScale\": 2.0, " + extra + "\"machines\": [" +
           machine("LINAC1_6X", "Linac 1 old", 3) + ", " +
           machine("LINAC1_6X", "Linac 1 first", 7) + ", " +
           machine("LINAC1_6X", "Linac 1 second", 7) + ", " +
           machine("LINAC1_10X", "Linac 1 high", 2) + "]}";
}

// The machines of machineFixtureWith with a one-pair MLC.
inline std::string machineFixture(const std::string& extra = "") {
    return machineFixtureWith(
        "\"collimatorLimits\": {\"mlcType\": \"MLC120\", \"leafEdges\": [-1.0, 0.0, 1.0], "
        "\"maxLeafRetractions\": [20.0, 20.0], \"maxXJawRetraction\": 20.0, "
        "\"maxYJawRetraction\": 20.0}",
        extra);
}

// A compressing stand-in server that serves the given fixture, with an optional fault.
inline Tavri::StandInServer::Options standInOptions(const std::string& fixture,
                                                    const std::string& fault = "") {
    Tavri::StandInServer::Options options;
    options.compression = true;
    options.fixtureJson = fixture;
    options.fault = fault;
    return options;
}

// "BeamModelList.xml" of machineFixture() with the stand-in's default version text.
inline std::string expectedBeamModelList() {
    auto model = [](const std::string& id, int receipt, const std::string& name) {
        return "\t<BeamModel>\n\t\t<ID>" + id + "</ID>\n\t\t<ReceiptNumber>" +
               std::to_string(receipt) + "</ReceiptNumber>\n\t\t<Energy>6MV</Energy>\n" +
               "\t\t<SourceFileName>" + name + "</SourceFileName>\n" +
               "\t\t<CommissioningDate>2020-12-01</CommissioningDate>\n\t</BeamModel>\n";
    };
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<DosvaraBeamModelList DosvaraVersion=\"1.5.2.3330\" BuildType=\"\" "
           "UDI=\"UDI:(01)00000000000000(10)1523330(11)201228\" "
           "LibraryVersion=\"2.0.0Srv v1_57 REL\">\n"
           "\t<BeamModelNumber>4</BeamModelNumber>\n" +
           model("LINAC1_6X", 3, "Linac 1 old") + model("LINAC1_6X", 7, "Linac 1 first") +
           model("LINAC1_6X", 7, "Linac 1 second") + model("LINAC1_10X", 2, "Linac 1 high") +
           "</DosvaraBeamModelList>\n";
}
