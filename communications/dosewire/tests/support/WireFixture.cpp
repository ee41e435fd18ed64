// Fixture tool of the independent-decoder test: "write <dir>" writes one archive per value
// class from the C++ side; "check <dir>" reads the archives that the Python encoder wrote
// and compares them with the values both sides derive from the same formulas.

#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dosewire/Angle.h"
#include "dosewire/Array.h"
#include "dosewire/BeamInfo.h"
#include "dosewire/CalcStatusData.h"
#include "dosewire/CalcStatusState.h"
#include "dosewire/CollimatorLimits.h"
#include "dosewire/CubicArray.h"
#include "dosewire/DensityGrid.h"
#include "dosewire/DoseGrid.h"
#include "dosewire/DoseResult.h"
#include "dosewire/ErrorContainer.h"
#include "dosewire/GridSize.h"
#include "dosewire/IsoCenter.h"
#include "dosewire/MCCalibrationMethod.h"
#include "dosewire/MachineSpecification.h"
#include "dosewire/MachineSpecificationContainer.h"
#include "dosewire/MessageContainer.h"
#include "dosewire/PatientModel.h"
#include "dosewire/PlanData.h"
#include "dosewire/RequestID.h"
#include "dosewire/UncertaintyContainer.h"
#include "dosewire/UserCredentials.h"
#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"
#include "dosewire/tests/support/TestValueFactory.h"

using namespace Tavri;

namespace {

// Shared formulas (mirrored in wire_decoder.py); variant 0 is written by C++, 1 by Python.
Array<char> text(const std::string& s) {
    return Array<char>(s.begin(), s.end());
}

// Fills the grid with 0 to 6 times step, repeating every seven voxels in storage order. The rows
// used here have 5 or 6 voxels and the slices 25 or 30, none a multiple of seven, so the pattern
// shifts from row to row and slice to slice and a mixed-up axis shows. The steps 0.5 and 1.5 give
// products that a float holds exactly, so both languages can arrive at the same bits.
CubicArray<float> volume(std::size_t w, std::size_t h, std::size_t d, float step) {
    CubicArray<float> v(w, h, d, 0.0f);
    for (std::size_t n = 0; n < v.size(); ++n) {
        v[n] = step * static_cast<float>(n % 7);
    }
    return v;
}

// Variant 0 has 6 x 5 x 3 voxels in steps of 0.5, variant 1 has 6 x 5 x 4 in steps of 1.5. Size,
// spacing and content thus all change between the variants.
PatientModel patientModel(int variant) {
    return PatientModel(
        text(variant == 0 ? "PM-1" : "py-model"),
        DensityGrid(volume(6, 5, 3 + variant, 0.5f + variant), GridSize(2, 2.5, 3 + variant)));
}

// Here the width grows instead of the depth: 5 x 5 x 4 with spacing 1 becomes 6 x 5 x 4 with
// spacing 1.5.
DoseGrid doseGrid(int variant) {
    return DoseGrid(volume(5 + variant, 5, 4, 1.5f), GridSize(1, 1, 1 + 0.5 * variant));
}

// The three coordinates differ from each other and one is negative, so swapped fields or a lost
// sign are noticed. All are exact in binary, which lets the check use ==.
IsoCenter isoCenter(int variant) {
    return IsoCenter(1 + variant, -2, 3.5);
}

Angle angle(int variant) {
    return Angle(45.5 + variant, 0, 360);
}

GridSize gridSize(int variant) {
    return GridSize(0.5 + variant, 10, 2.25);
}

// The request numbers 300 and 301 don't fit into one byte, so the integer encoding is exercised
// beyond its shortest form. Both enumerated values change with the variant as well.
DoseResult doseResult(int variant) {
    return DoseResult(TestValueFactory::requestID(variant == 0 ? "R1" : "py-R", "P", "PL", "B",
                                                  "2026-12-21", 300 + variant),
                      MCCalibrationMethod(variant == 0 ? MCCalibrationMethod::DOSE_TO_WATER
                                                       : MCCalibrationMethod::COPY_DENSITY),
                      UncertaintyContainer(variant == 0 ? UncertaintyContainer::EXTRA_FAST
                                                        : UncertaintyContainer::ULTIMATE),
                      doseGrid(variant));
}

UserCredentials userCredentials(int variant) {
    return UserCredentials(text(variant == 0 ? "user-1" : "py-user"));
}

// Variant 0 is number 7, Processing at 42.5 percent; variant 1 is number 8, Finished at 100.
CalcStatusData calcStatus(int variant) {
    return CalcStatusData(
        TestValueFactory::requestID("R1", "P", "PL", "B", "D", 7 + variant),
        CalcStatusState(variant == 0 ? CalcStatusState::Processing : CalcStatusState::Finished),
        variant == 0 ? 42.5 : 100.0);
}

// Variant 0 holds two machines with receipt numbers 0 and 10, variant 1 three with 1, 11 and 21.
// The first machine differs from the later ones in energy and collimator type, so the order of the
// list matters to the comparison.
MachineSpecificationContainer machines(int variant) {
    std::vector<MachineSpecification> list;
    for (int i = 0; i < 2 + variant; ++i) {
        // The day is one digit appended to a zero, so the date pattern holds for at most nine
        // machines.
        BeamInfo info(text("BM-" + std::to_string(i)), text("Linac"), text(i == 0 ? "6" : "15"),
                      text("2026-01-0" + std::to_string(i + 1)),
                      UserCredentials(text(variant == 0 ? "owner" : "py-owner")));
        // The receipt number isn't among the constructor arguments and has to be set before info
        // goes into the machine.
        info.updateReceiptNmbr(static_cast<unsigned int>(10 * i + variant));
        list.emplace_back(info, TestValueFactory::standardLimits(i == 0 ? "MLC" : "MLC-HD"));
    }
    return MachineSpecificationContainer(Array<MachineSpecification>(list.begin(), list.end()));
}

// Variant 1 is what wire_decoder.py derives from the decoded variant 0.
PlanData planData(int variant) {
    const ControlPointSequence beam = TestValueFactory::beam();
    // Parentheses select count and value: one beam for variant 0, the same beam twice for variant
    // 1.
    const std::vector<ControlPointSequence> beams(1 + variant, beam);
    const double edges[] = {-20, -10, 0, 10, 20};
    return PlanData(text(variant == 0 ? "PLAN-1" : "py-plan"),
                    Array<ControlPointSequence>(beams.begin(), beams.end()),
                    Array<double>(std::begin(edges), std::end(edges)), variant == 0 ? 1.0 : 0.5);
}

std::string str(const Array<char>& a) {
    return std::string(a.begin(), a.end());
}

// The dimensions are compared first, and && stops at the first difference, so memcmp runs only
// when both grids hold the same number of floats. It compares bits, not values: 0.0 and -0.0 would
// count as different.
bool same(const FloatGrid& a, const FloatGrid& b) {
    return a.gridSize() == b.gridSize() && a.width() == b.width() && a.height() == b.height() &&
           a.depth() == b.depth() &&
           std::memcmp(a.grid().begin(), b.grid().begin(), a.grid().size() * sizeof(float)) == 0;
}

// Serializes into memory first and then copies the finished archive to the file.
template <class T>
void writeFile(const std::string& path, const T& value) {
    std::stringstream ss;
    {
        portable_binary_oarchive ar(ss);
        ar << value;
    }
    // Binary mode keeps bytes that look like line ends from being translated on platforms that do
    // so.
    std::ofstream out(path, std::ios::binary);
    out << ss.str();
}

// Loads the whole file into memory and reads one object over the existing value. The caller
// supplies that object, which also suits classes that are built here only with arguments.
template <class T>
void readFile(const std::string& path, T& value) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    portable_binary_iarchive ar(ss);
    ar >> value;
    // A correct read consumes the archive to its last byte. Leftover bytes mean that encoder and
    // reader disagree about the layout even if the fields read so far look right, so this is
    // reported as an error.
    if (ss.peek() != std::char_traits<char>::eof()) {
        throw std::runtime_error("bytes left after the object");
    }
}

// One row of the table. The name becomes part of both file names, write produces the C++ file, and
// check returns false when values differ, while an exception stands for an archive that could not
// be read properly.
struct Fixture {
    const char* name;
    std::function<void(const std::string&)> write;
    std::function<bool(const std::string&)> check;
};

// The checks that start from variant 0 or from a dummy such as "x" do so on purpose: the expected
// value is a different one, so a read that left the object untouched would fail. A new class needs
// a row here and a counterpart of the same name on the Python side.
std::vector<Fixture> fixtures() {
    return {
        {"patient_model", [](const std::string& p) { writeFile(p, patientModel(0)); },
         [](const std::string& p) {
             PatientModel m = patientModel(0);
             readFile(p, m);
             const PatientModel e = patientModel(1);
             return str(m.modelID()) == str(e.modelID()) && same(m.densityGrid(), e.densityGrid());
         }},
        {"dose_grid", [](const std::string& p) { writeFile(p, doseGrid(0)); },
         [](const std::string& p) {
             DoseGrid g;
             readFile(p, g);
             return same(g, doseGrid(1));
         }},
        {"iso_center", [](const std::string& p) { writeFile(p, isoCenter(0)); },
         [](const std::string& p) {
             IsoCenter c;
             readFile(p, c);
             const IsoCenter e = isoCenter(1);
             return c.xLocation() == e.xLocation() && c.yLocation() == e.yLocation() &&
                    c.zLocation() == e.zLocation();
         }},
        {"angle", [](const std::string& p) { writeFile(p, angle(0)); },
         [](const std::string& p) {
             // Starts at 0 within -1 to 1, far from the expected 46.5. Only the degrees are
             // compared afterwards, not the bounds.
             Angle a(0, -1, 1);
             readFile(p, a);
             return a.degrees() == angle(1).degrees();
         }},
        {"dose_result", [](const std::string& p) { writeFile(p, doseResult(0)); },
         [](const std::string& p) {
             DoseResult r = doseResult(0);
             readFile(p, r);
             const DoseResult e = doseResult(1);
             // The number is compared on its own too, so the result doesn't hinge on whether == of
             // the request IDs covers it.
             return r.requestID() == e.requestID() &&
                    r.requestID().myID() == e.requestID().myID() &&
                    r.calibrationMethod() == e.calibrationMethod() &&
                    r.nominalMinUncertainty().get() == e.nominalMinUncertainty().get() &&
                    same(r.dose(), e.dose());
         }},
        {"user_credentials", [](const std::string& p) { writeFile(p, userCredentials(0)); },
         [](const std::string& p) {
             UserCredentials u;
             readFile(p, u);
             return str(u.Identifier()) == "py-user";
         }},
        {"calc_status", [](const std::string& p) { writeFile(p, calcStatus(0)); },
         [](const std::string& p) {
             CalcStatusData c = calcStatus(0);
             readFile(p, c);
             const CalcStatusData e = calcStatus(1);
             return c.requestID() == e.requestID() && c.myID() == e.myID() &&
                    c.state() == e.state() && c.percentComplete() == e.percentComplete();
         }},
        {"error_container", [](const std::string& p) { writeFile(p, ErrorContainer("failed")); },
         [](const std::string& p) {
             ErrorContainer c("x");
             readFile(p, c);
             // Comparing whole vectors also demands exactly one message, carrying the "py-" prefix
             // that tells the Python text from the C++ one.
             return c.messages() == std::vector<std::string>{"py-failed"};
         }},
        {"message_container", [](const std::string& p) { writeFile(p, MessageContainer("hello")); },
         [](const std::string& p) {
             MessageContainer c("x");
             readFile(p, c);
             return c.message() == "py-hello";
         }},
        {"machines", [](const std::string& p) { writeFile(p, machines(0)); },
         [](const std::string& p) {
             MachineSpecificationContainer c = machines(0);
             readFile(p, c);
             const MachineSpecificationContainer e = machines(1);
             // With equal counts, every index in the loop below is valid for both containers.
             if (c.count() != e.count()) {
                 return false;
             }
             for (std::size_t i = 0; i < c.count(); ++i) {
                 if (!(c.machine(i) == e.machine(i)) ||
                     c.machine(i).receiptNmbr() != e.machine(i).receiptNmbr()) {
                     return false;
                 }
             }
             return true;
         }},
        {"plan_data", [](const std::string& p) { writeFile(p, planData(0)); },
         [](const std::string& p) {
             PlanData plan = planData(0);
             readFile(p, plan);
             const PlanData e = planData(1);
             // Unequal sizes return early, so the loop can index both plans by the same i.
             if (str(plan.planID()) != str(e.planID()) || plan.scaleFactor() != e.scaleFactor() ||
                 plan.sequences().size() != e.sequences().size()) {
                 return false;
             }
             for (std::size_t i = 0; i < plan.sequences().size(); ++i) {
                 if (!(plan.sequences()[i] == e.sequences()[i])) {
                     return false;
                 }
             }
             return true;
         }},
        {"grid_size", [](const std::string& p) { writeFile(p, gridSize(0)); },
         [](const std::string& p) {
             GridSize g;
             readFile(p, g);
             return g == gridSize(1);
         }},
    };
}

}  // namespace

// Exits with 0 when all fixtures pass, 1 when at least one fails and 2 for a wrong command line.
int main(int argc, char** argv) {
    // The count is tested first, so argv[1] is read only when it exists.
    if (argc != 3 || (std::string(argv[1]) != "write" && std::string(argv[1]) != "check")) {
        std::cerr << "usage: " << argv[0] << " write|check <directory>\n";
        return 2;
    }
    const bool write = std::string(argv[1]) == "write";
    const std::string dir = argv[2];
    int failures = 0;
    for (const Fixture& f : fixtures()) {
        // Catching inside the loop lets the remaining fixtures run after one throws, so a single
        // run reports every failure.
        try {
            if (write) {
                // The prefixes keep the directions apart: for "angle", write creates cpp_angle.bin
                // and check reads py_angle.bin.
                f.write(dir + "/cpp_" + f.name + ".bin");
            } else if (!f.check(dir + "/py_" + f.name + ".bin")) {
                std::cerr << f.name << ": values differ\n";
                ++failures;
            }
        } catch (const std::exception& e) {
            std::cerr << f.name << ": " << e.what() << "\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
