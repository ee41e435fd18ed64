/*
 * Runs FileLocator over temporary directories filled with small DICOM and XML files and checks
 * which path each getter then returns, or which message the failed scan carries. The constructor
 * does the whole scan, so constructing a locator is the action under test and the getters merely
 * read its result. Helpers write the input files, turn a thrown error into text and read the
 * directory order on which some results depend. A group of tests redirects TMPDIR to provoke
 * failures while a deflated slice is inflated. The last tests go through SessionArgumentsReader,
 * which copies a scan into the arguments and refuses combinations that the locator itself accepts.
 */
#include "plancalc/frame/FileLocator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "plancalc/frame/DicomNesting.h"
#include "plancalc/frame/SessionArgumentsReader.h"
#include "tests/support/DefaultArguments.h"
#include "tests/support/DicomFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TempDir.h"
#include "tests/support/dicom/NestedSequences.h"

namespace fs = boost::filesystem;

namespace {

// The root element's name decides how an export is classified: PLAN, REPORT and CK_PLAN_DETAILS
// are kinds of their own, while a root such as Settings is ignored. The single Item merely gives
// the root some content.
std::string ckExport(const std::string& root) {
    return "<?xml version=\"1.0\"?>\n<" + root + ">\n  <Item>1</Item>\n</" + root + ">\n";
}

// Turns a scan into a string that can be compared: the error's text, or a marker text when nothing
// was thrown. A missing error thus shows up as a readable mismatch. Exceptions of other types pass
// through and fail the test.
template <class F>
std::string scanError(F f) {
    try {
        f();
    } catch (const FileLocator::Error& e) {
        return e.what();
    }
    return "<no error>";
}

// A file written by DCMTK with only its first `kept` bytes left.
std::string cutShort(const std::string& path, std::uintmax_t kept, bool metaHeader = true) {
    // The file is first written complete and then truncated, so the bytes kept are genuine. `kept`
    // must be smaller than the written size, because resizing to a larger one would pad the file
    // with zeros instead of cutting it. With the meta header, 132 bytes are preamble and marker:
    // keeping 140 leaves 8 bytes of the meta group.
    dicom::write(path, {{DCM_SOPClassUID, dicom::RT_PLAN}, {DCM_Manufacturer, "Varian"}},
                 metaHeader);
    fs::resize_file(path, kept);
    return path;
}

// `sequences` counts nested sequences, not levels. The tests reckon two levels for each, so with
// the bound of 64 a file of 32 sequences is still read and one of 33 is refused.
std::string nestedFile(const TempDir& d, const std::string& name, unsigned sequences,
                       bool metaHeader) {
    dicomfixtures::NestingForm form;
    form.metaHeader = metaHeader;
    return d.write(name, dicomfixtures::nestedSequences(sequences, form));
}

// The scan visits entries in directory-listing order; tests that depend on
// the order read it the same way.
std::vector<std::string> listingOrder(const std::string& directory) {
    // The order is whatever the file system returns, neither sorted nor stable between machines.
    // It matches a scan only while the directory's content stays unchanged between the two
    // readings, so call this after all files are written.
    std::vector<std::string> paths;
    for (fs::directory_iterator it(directory), end; it != end; ++it)
        paths.push_back(it->path().string());
    return paths;
}

// All kinds lie in one tree at different depths, so the test also shows that finding one kind does
// not disturb another. The kinds left out must yield an empty path.
TEST(FileLocatorTest, ClassifiesEveryKindInARecursiveScan) {
    TempDir dir;
    const std::string d = dir.str();
    // A set, because the order in which the scan meets the slices is not fixed. All three share
    // one series, without which the scan would stop. The third has no extension: the content
    // decides, not the name.
    std::set<std::string> cts = {dicom::ct(d + "/ct/1.dcm", "1.2.3"),
                                 dicom::ct(d + "/ct/2.dcm", "1.2.3"),
                                 dicom::ct(d + "/ct/deeper/3", "1.2.3", 512)};
    const std::string plan = dicom::plan(d + "/rtplan.dcm", "Varian Medical Systems");
    const std::string structures = dicom::ofClass(d + "/rs.dcm", dicom::RT_STRUCT);
    // Written without the meta header, so this file carries no DICOM marker and has to be
    // recognised by loading it.
    const std::string registration =
        dicom::write(d + "/reg.dcm", {{DCM_SOPClassUID, dicom::REGISTRATION}}, false);
    const std::string ckPlan = dir.write("ck/plan.xml", ckExport("PLAN"));
    const std::string ckReport = dir.write("ck/report.xml", ckExport("REPORT"));
    // Ignored: other classes, non-DICOM files, other roots, our own outputs.
    dicom::ofClass(d + "/mr.dcm", dicom::MR);
    dicom::ofClass(d + "/rd.dcm", dicom::RT_DOSE);
    dicom::ofClass(d + "/enhanced.dcm", dicom::ENHANCED_CT);
    dir.write("notes.txt", "just some text\n");
    dir.write("empty", "");
    dir.write("other.xml", ckExport("Settings"));
    // These two carry roots that would count as a second plan and a second report. If their names
    // did not exclude them, the scan would stop with a "not unique" error.
    dir.write("PlanSummary.xml", ckExport("PLAN"));
    dir.write("RoiSummary.xml", ckExport("REPORT"));
    // Here the directory's name excludes its content. Were the file read, its root would fill the
    // plan detail path, which is expected to be empty below.
    dir.write("DosvaraClientLog_2020/x.xml", ckExport("CK_PLAN_DETAILS"));
    // Unfinished XML, which would end the scan with a parse error if it were opened. The name has
    // to be checked before the file is parsed.
    dir.write("DosvaraClientLog_2020-01-01.xml", "<ClientLog>\n\t<Error>unfinished");

    const FileLocator locator(d);
    // The iterator pair comes from two separate calls, which is valid only while the getter
    // returns a reference to one stored vector. Returning by value would pair iterators of
    // different temporaries.
    EXPECT_EQ(
        std::set<std::string>(locator.getCTImageFiles().begin(), locator.getCTImageFiles().end()),
        cts);
    EXPECT_EQ(locator.getRTPlanFile(), plan);
    EXPECT_EQ(locator.getRTStructureSetFile(), structures);
    EXPECT_EQ(locator.getRegistrationFile(), registration);
    EXPECT_EQ(locator.getCyberKnifePlanFile(), ckPlan);
    EXPECT_EQ(locator.getCyberKnifeReportsFile(), ckReport);
    EXPECT_EQ(locator.getCyberKnifePlanDetailFile(), "");
    EXPECT_EQ(locator.getTomoPlanFile(), "");
}

// Only the path below the data directory counts: a directory named like an export or like
// one of our outputs is scanned as any other; entries inside it behave as before.
TEST(FileLocatorTest, TheDataDirectorysOwnNameDecidesNothing) {
    // Each name would be treated specially if it belonged to an entry inside the data directory:
    // one contains ".xml", the others begin like output names. A check on the full path instead of
    // the relative one would fail here.
    for (const char* name :
         {"plan.xml.d", "PlanSummary", "RoiSummary.d", "DosvaraClientLog_exports"}) {
        TempDir dir;
        const std::string d = dir.file(std::string("exports/") + name);
        const std::string ct = dicom::ct(d + "/ct/1.dcm", "1.2.3");
        const std::string plan = dicom::plan(d + "/rtplan.dcm", "Varian Medical Systems");
        const std::string report =
            dir.write(std::string("exports/") + name + "/ck/report.xml", ckExport("REPORT"));
        // Still skipped, since this name lies below the data directory. That is why the plan path
        // is expected to be empty while the report is found.
        dir.write(std::string("exports/") + name + "/PlanSummary.xml", ckExport("PLAN"));
        const FileLocator locator(d);
        EXPECT_EQ(locator.getCTImageFiles(), std::vector<std::string>{ct}) << name;
        EXPECT_EQ(locator.getRTPlanFile(), plan) << name;
        EXPECT_EQ(locator.getCyberKnifeReportsFile(), report) << name;
        EXPECT_EQ(locator.getCyberKnifePlanFile(), "") << name;
    }
}

// A plan goes to exactly one of two getters. "TomoTherapy" anywhere in the manufacturer is enough,
// whatever the protocol; for RaySearch the protocol "TomoHelical" decides. The match is
// case-sensitive, as the row "tomotherapy" shows, and either plan class can occur on both sides.
TEST(FileLocatorTest, TomoTherapyPlansAreRecognisedByManufacturerAndProtocol) {
    struct Case {
        std::string manufacturer;
        std::string protocol;
        const char* sopClass;
        bool tomo;
    };
    const std::vector<Case> cases = {
        {"TomoTherapy Incorporated", "", dicom::RT_PLAN, true},
        {"Accuray TomoTherapy", "", dicom::VENDOR_RT_PLAN, true},
        {"RaySearch Laboratories", "TomoHelical", dicom::RT_PLAN, true},
        {"RaySearch Laboratories", "VMAT", dicom::RT_PLAN, false},
        {"RaySearch Laboratories", "", dicom::RT_PLAN, false},
        {"tomotherapy", "Tomo", dicom::RT_PLAN, false},
        {"Elekta", "", dicom::VENDOR_RT_PLAN, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path =
            dicom::plan(dir.file("plan.dcm"), c.manufacturer, c.protocol, c.sopClass);
        const FileLocator locator(dir.str());
        // Both getters are checked, so a plan stored under both kinds fails as well as one stored
        // under the wrong kind.
        EXPECT_EQ(locator.getTomoPlanFile(), c.tomo ? path : "") << c.manufacturer;
        EXPECT_EQ(locator.getRTPlanFile(), c.tomo ? "" : path) << c.manufacturer;
    }
}

// A file too large to be read whole is parsed only up to the structure set's sequences, except
// a plan, whose protocols lie past them.
TEST(FileLocatorTest, LargeFilesAreClassifiedAsSmallOnes) {
    const unsigned pixels = 3000;  // 18 MB of pixel data
    struct Case {
        const char* name;
        dicom::Attributes attributes;
        // Asks the getter that belongs to the row's kind, so one loop can check four different
        // kinds.
        std::function<std::string(const FileLocator&)> found;
    };
    const std::vector<Case> cases = {
        {"tomo",
         {{DCM_SOPClassUID, dicom::RT_PLAN},
          {DCM_Manufacturer, "RaySearch Laboratories"},
          {DCM_TreatmentProtocols, "TomoHelical"}},
         [](const FileLocator& l) { return l.getTomoPlanFile(); }},
        {"plan",
         {{DCM_SOPClassUID, dicom::VENDOR_RT_PLAN}, {DCM_Manufacturer, "Varian"}},
         [](const FileLocator& l) { return l.getRTPlanFile(); }},
        {"structures",
         {{DCM_SOPClassUID, dicom::RT_STRUCT}, {DCM_StructureSetLabel, "S"}},
         [](const FileLocator& l) { return l.getRTStructureSetFile(); }},
        {"ct",
         {{DCM_SOPClassUID, dicom::CT}, {DCM_SeriesInstanceUID, "1.2.3"}},
         [](const FileLocator& l) {
             // The size is tested before the first element is read, so a slice that was missed
             // gives an empty path and a failed comparison, not an access past the end.
             return l.getCTImageFiles().size() == 1 ? l.getCTImageFiles()[0] : "";
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path =
            dicom::write(dir.file(std::string(c.name) + ".dcm"), c.attributes, true, pixels);
        // Guards the premise of the test: 18,000,000 bytes of pixels exceed 16 × 1,048,576 =
        // 16,777,216. If the written file became smaller, the loop would only repeat the
        // small-file case, so it stops here.
        ASSERT_GT(fs::file_size(path), std::uintmax_t{16} << 20) << c.name;
        const FileLocator locator(dir.str());
        EXPECT_EQ(c.found(locator), path) << c.name;
        // The RaySearch plan is known as TomoTherapy by its protocol alone. Had the parse stopped
        // before the protocols, it would have turned up as an ordinary plan.
        if (std::string(c.name) == "tomo") {
            EXPECT_EQ(locator.getRTPlanFile(), "");
        }
    }
}

// The two kinds are counted separately, so one of each is no error at this level. Refusing the
// pair is left to SessionArgumentsReader::assignDataDirectoryFiles, tested further down.
TEST(FileLocatorTest, LinacAndTomoTherapyPlanAreBothStored) {
    TempDir dir;
    const std::string linac = dicom::plan(dir.file("a.dcm"), "Varian");
    const std::string tomo = dicom::plan(dir.file("b.dcm"), "TomoTherapy");
    const FileLocator locator(dir.str());
    EXPECT_EQ(locator.getRTPlanFile(), linac);
    EXPECT_EQ(locator.getTomoPlanFile(), tomo);
}

// `kind` is the label that opens the expected message. `make` writes one file of that kind under
// the given base name and returns its path; it is called twice per case with different names.
struct UniquenessCase {
    const char* kind;
    std::function<std::string(const TempDir&, const std::string&)> make;
};

TEST(FileLocatorTest, SecondFileOfASingleKindStopsTheScan) {
    const std::vector<UniquenessCase> cases = {
        {"RT-PlanFile",
         [](const TempDir& d, const std::string& n) {
             // The two files get different plan classes, which shows that both classes fill the
             // same single place.
             return dicom::plan(d.file(n), "Varian", "",
                                n == "a" ? dicom::RT_PLAN : dicom::VENDOR_RT_PLAN);
         }},
        {"RT-TomoPlanFile",
         [](const TempDir& d, const std::string& n) {
             return dicom::plan(d.file(n), "TomoTherapy");
         }},
        {"RT-StructureSetFile",
         [](const TempDir& d, const std::string& n) {
             return dicom::ofClass(d.file(n), dicom::RT_STRUCT);
         }},
        {"RT-RegistrationFile",
         [](const TempDir& d, const std::string& n) {
             return dicom::ofClass(d.file(n), dicom::REGISTRATION);
         }},
        {"CyberKnife-PlanFile",
         [](const TempDir& d, const std::string& n) {
             return d.write(n + ".xml", ckExport("PLAN"));
         }},
        {"CyberKnife-PlanDetailFile",
         [](const TempDir& d, const std::string& n) {
             return d.write(n + ".xml", ckExport("CK_PLAN_DETAILS"));
         }},
        {"CyberKnife-Reports",
         [](const TempDir& d, const std::string& n) {
             // Placed in a subdirectory, so uniqueness is shown to hold below the top level too.
             return d.write("sub/" + n + ".xml", ckExport("REPORT"));
         }},
    };
    for (const UniquenessCase& c : cases) {
        TempDir dir;
        const std::string first = c.make(dir, "a");
        const std::string second = c.make(dir, "b");
        const std::string message = scanError([&] { FileLocator locator(dir.str()); });
        const std::string text = std::string(c.kind) + " not unique in DataDirectory: '";
        // The message names the file met second, and the listing order decides which one that is.
        // Either path is therefore accepted, but the rest of the text must match exactly.
        EXPECT_TRUE(message == text + first + "'." || message == text + second + "'.") << message;
    }
}

TEST(FileLocatorTest, RefusesFilesItCannotClassify) {
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&)> make;  // returns the offending path
        // The expected text is `before`, the offending path, then `after`. Where `after` ends in a
        // colon, the reason that follows comes from a parser and is not compared.
        std::string before;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"NoSOPClass",
         [](const TempDir& d) {
             return dicom::write(d.file("x.dcm"), {{DCM_PatientName, "Doe^J"}});
         },
         "Cannot determine DICOM file type because SOPClassUID was not found in '", "'."},
        {"PlanWithoutManufacturer",
         [](const TempDir& d) {
             return dicom::write(d.file("p.dcm"), {{DCM_SOPClassUID, dicom::RT_PLAN}});
         },
         "Cannot determine DICOM file type because Manufacture name was not found in '", "'."},
        {"CTWithoutSeries",
         [](const TempDir& d) {
             return dicom::write(d.file("c.dcm"), {{DCM_SOPClassUID, dicom::CT}});
         },
         "Image '", "' has missing series information."},
        {"MalformedXml",
         [](const TempDir& d) { return d.write("plan.xml", "<PLAN><open></PLAN>"); },
         "Error in file '", "': "},
        {"XmlBackupThatIsNoXml",
         [](const TempDir& d) { return d.write("plan.xml.bak", "not xml at all"); },
         "Error in file '", "': "},
        {"DirectoryNamedXml",
         [](const TempDir& d) {
             // A directory whose name contains ".xml" is taken for an export and fails as one,
             // instead of being entered like other directories.
             fs::create_directories(d.path() / "export.xml");
             return d.file("export.xml");
         },
         "Error in file '", "': "},
        // Marked as DICOM after the preamble, then cut short: damaged, not foreign.
        {"DicomFileCutShort", [](const TempDir& d) { return cutShort(d.file("p.dcm"), 300); },
         "DICOM file '", "' cannot be read: "},
        {"DicomFileCutInItsMetaGroup",
         [](const TempDir& d) { return cutShort(d.file("p.dcm"), 140); }, "DICOM file '",
         "' cannot be read: "},
        {"DanglingLink",
         [](const TempDir& d) {
             // The link's target is never created. The expected message names the link itself, not
             // the target.
             fs::create_symlink(d.path() / "gone.dcm", d.path() / "slice.dcm");
             return d.file("slice.dcm");
         },
         "File '", "' in the data directory cannot be opened: No such file or directory."},
        {"NestedTooDeeply",
         [](const TempDir& d) {
             // One sequence above the bound: 64 / 2 + 1 = 33 sequences, the smallest depth that
             // must be refused.
             return nestedFile(d, "deep.dcm", DicomNesting::MAX_DEPTH / 2 + 1, true);
         },
         "DICOM file '", "' nests sequences more than 64 levels deep and is not read."},
        {"NestedTooDeeplyWithoutMarker",
         [](const TempDir& d) { return nestedFile(d, "notes.bin", 6000, false); }, "DICOM file '",
         "' nests sequences more than 64 levels deep and is not read."},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = c.make(dir);
        const std::string message = scanError([&] { FileLocator locator(dir.str()); });
        // Only the known beginning is compared, so a parser's own wording may vary. A message
        // shorter than this length is returned whole by substr and then simply differs; the full
        // message is printed on failure.
        EXPECT_EQ(message.substr(0, c.before.size() + path.size() + c.after.size()),
                  c.before + path + c.after)
            << c.name << ": " << message;
    }
}

// Without the marker a file that does not load is taken for a file of another kind; nesting
// up to the bound is read.
TEST(FileLocatorTest, UnmarkedFilesThatDoNotLoadAreIgnored) {
    // One valid plan lies among the files that do not load, which shows that the scan carries on
    // past them instead of stopping at the first.
    TempDir dir;
    dir.write("notes.txt", "not DICOM at all\n");
    dir.write("empty", "");
    // Cut to 20 bytes and without a marker, so it counts as a foreign file. The same damage in a
    // marked file stops the scan, as the refusal cases above show.
    cutShort(dir.file("bare.dcm"), 20, false);
    dicomfixtures::NestingForm form;
    form.metaHeader = false;
    // Exactly at the bound: 32 sequences. The generated file is a CT slice, so the proof that it
    // was read is its path in the image list below.
    dir.write("nested.dcm", dicomfixtures::nestedSequences(DicomNesting::MAX_DEPTH / 2, form));
    const std::string plan = dicom::plan(dir.file("plan.dcm"), "Varian");
    const FileLocator locator(dir.str());
    EXPECT_EQ(locator.getRTPlanFile(), plan);
    EXPECT_EQ(locator.getCTImageFiles(), std::vector<std::string>{dir.file("nested.dcm")});
}

// Every form in which the library reads a file otherwise than a plain walk hides deep nesting
// from none: the file, of any name, marked or bare, stops the scan with the refusal and is not
// parsed. The forms the library itself does not read whole end the scan with a refusal naming
// the file, or are ignored.
TEST(FileLocatorTest, DisguisedDeepNestingIsRefusedWhateverItsForm) {
    using dicomfixtures::Disguise;
    // Each disguise gets a fresh directory holding nothing else, so the outcome belongs to that
    // one form. The name notes.txt makes sure the extension gives no hint of DICOM.
    for (const dicomfixtures::DisguiseCase& c : dicomfixtures::disguises()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.write("notes.txt", dicomfixtures::disguisedNesting(6000, c));
        const std::string message = scanError([&] { FileLocator locator(dir.str()); });
        // For these two forms the result depends on how the library treats them, so both a skipped
        // file and a refusal that begins with the file's path pass. For the others the exact
        // nesting refusal is required.
        if (c.disguise == Disguise::BytesAfterFirstGroup ||
            c.disguise == Disguise::DeflatedByName) {
            EXPECT_TRUE(message == "<no error>" ||
                        message.rfind("DICOM file '" + path + "' ", 0) == 0)
                << message;
        } else {
            EXPECT_EQ(message, DicomNesting::refusal(path));
        }
    }
}

// TMPDIR set for the lifetime of the object, restored after.
class TemporaryDirectoryVariable {
public:
    explicit TemporaryDirectoryVariable(const std::string& value) {
        // The pointer from getenv may become invalid once setenv runs, so the value is copied into
        // `saved_` before the variable changes.
        const char* before = std::getenv("TMPDIR");
        // Keeps an unset variable apart from one set to an empty text: the destructor removes the
        // first and restores the second.
        had_ = before != nullptr;
        saved_ = had_ ? before : "";
        ::setenv("TMPDIR", value.c_str(), 1);
    }
    ~TemporaryDirectoryVariable() {
        if (had_)
            ::setenv("TMPDIR", saved_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // A copy would restore the variable a second time, possibly after another object had changed
    // it.
    TemporaryDirectoryVariable(const TemporaryDirectoryVariable&) = delete;
    TemporaryDirectoryVariable& operator=(const TemporaryDirectoryVariable&) = delete;

private:
    bool had_ = false;
    std::string saved_;
};

// Entering private mounts happens once for the suite, before its first test, and the outcome is
// kept in a static member because the setup function is static. Tests that need mounts consult the
// flag and leave those cases out when it is false.
class FileLocatorTemporaryDirectoryTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { mountable_ = enterPrivateMounts(); }

protected:
    static bool mountable_;
};

bool FileLocatorTemporaryDirectoryTest::mountable_ = false;

// A deflated slice is inflated into the temporary directory: where no copy can be made there,
// the scan stops naming the slice and the system's reason, with the marker or without it
// (a meta group at the file's start), and drops no slice as "not DICOM".
TEST_F(FileLocatorTemporaryDirectoryTest, ACopyThatCannotBeMadeStopsTheScanNamingTheFile) {
    struct Case {
        const char* name;
        bool needsMounts;
        // Makes the temporary directory below `d`; returns its path.
        std::function<std::string(const TempDir& d, std::vector<ScopedMount>& mounts)> make;
        // The system's own text for the error, without the closing full stop, which the expected
        // message adds.
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"Missing", false,
         [](const TempDir& d, std::vector<ScopedMount>&) { return d.file("gone"); },
         "No such file or directory"},
        {"AFileWhereADirectoryIsExpected", false,
         [](const TempDir& d, std::vector<ScopedMount>&) { return d.write("tmp", "a file"); },
         "Not a directory"},
        {"ReadOnly", true,
         [](const TempDir& d, std::vector<ScopedMount>& mounts) {
             // The mount point has to exist before it can be mounted, and the ScopedMount goes
             // into the caller's vector so that it outlives this lambda.
             fs::create_directories(d.file("tmp"));
             mounts.push_back(ScopedMount::readOnly(d.file("tmp")));
             return d.file("tmp");
         },
         "Read-only file system"},
        {"Full", true,
         [](const TempDir& d, std::vector<ScopedMount>& mounts) {
             mounts.push_back(ScopedMount::tmpfs(d.file("tmp"), "size=64k"));
             // Filling the small file system beforehand makes the copy fail for lack of space,
             // although the directory exists and can be opened.
             fillFileSystem(d.file("tmp"), "filler");
             return d.file("tmp");
         },
         "No space left on device"},
    };
    dicomfixtures::NestingForm form;
    form.deflated = true;
    // Three sequences lie far below the nesting bound, so the only obstacle is the copy into the
    // temporary directory.
    const std::string slice = dicomfixtures::nestedSequences(3, form);
    for (const Case& c : cases) {
        // Without the right to mount, these cases are passed over silently; the two that need no
        // mounts still run.
        if (c.needsMounts && !mountable_)
            continue;
        for (const bool marked : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (marked ? " marked" : " meta group at the start"));
            TempDir dir;
            // The slice lies apart from the temporary directory, so the scan meets neither the
            // filler nor the plain file placed there.
            TempDir data;
            // Declared after `dir`, so the mounts are destroyed before the directory they lie in.
            std::vector<ScopedMount> mounts;
            const std::string temporary = c.make(dir, mounts);
            // Dropping the first 132 bytes removes the 128-byte preamble and the 4-byte marker,
            // which leaves the meta group at the start of the file.
            const std::string path = data.write("ct.dcm", marked ? slice : slice.substr(132));
            // Set only after the files are in place and restored at the end of each round, so the
            // next round's TempDir objects are created under the original value.
            const TemporaryDirectoryVariable variable(temporary);
            const std::string message = scanError([&] { FileLocator locator(data.str()); });
            EXPECT_EQ(message, "DICOM file '" + path +
                                   "' cannot be inflated into the temporary directory '" +
                                   temporary + "': " + c.reason + ".");
        }
    }
}

// The inflated copy is gone from the temporary directory as soon as it is made: the slice is
// read, and nothing of it is left there at any time.
TEST_F(FileLocatorTemporaryDirectoryTest, TheInflatedCopyLeavesNothingInTheTemporaryDirectory) {
    TempDir dir;
    fs::create_directories(dir.file("tmp"));
    TempDir data;
    dicomfixtures::NestingForm form;
    form.deflated = true;
    const std::string path = data.write("ct.dcm", dicomfixtures::nestedSequences(3, form));
    const TemporaryDirectoryVariable variable(dir.file("tmp"));
    const FileLocator locator(data.str());
    EXPECT_EQ(locator.getCTImageFiles(), std::vector<std::string>{path});
    // Checked while the locator still exists, so a copy that was removed only on its destruction
    // would be noticed. The line before proves that the slice was really inflated and read.
    EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
}

TEST(FileLocatorTest, ExternalEntitiesOfExportsAreRefused) {
    TempDir dir;
    // The target really exists, so the error cannot come from a missing file. It lies inside the
    // scanned tree, where plain text is ignored.
    const std::string secret = dir.write("outside/secret.txt", "secret");
    const std::string path = dir.write(
        "plan.xml", "<!DOCTYPE PLAN [<!ENTITY x SYSTEM \"" + secret + "\">]><PLAN>&x;</PLAN>");
    const std::string message = scanError([&] { FileLocator locator(dir.str()); });
    // Finding the text at position 0 means that the message begins with it; what the parser adds
    // after "External entity" is left open.
    EXPECT_EQ(message.rfind("Error in file '" + path + "': External entity", 0), 0u) << message;
}

TEST(FileLocatorTest, CTImagesMustShareOneSeries) {
    TempDir dir;
    const std::string a = dicom::ct(dir.file("a.dcm"), "1.2.3");
    const std::string b = dicom::ct(dir.file("b.dcm"), "1.2.4");
    // The first slice visited sets the series and the second one fails against it, so the expected
    // path is taken from the listing, not from the names.
    const std::string second = listingOrder(dir.str())[1];
    EXPECT_EQ(scanError([&] { FileLocator locator(dir.str()); }),
              "CT-ImageSetFile has mismatch in SeriesInstanceUID: '" + second + "'.");
}

// An empty series does not fix the series for the set: a real one may still follow. Once a real
// one is known, an empty one is a mismatch like any other. The file system's order decides which
// branch a given run covers.
TEST(FileLocatorTest, EmptySeriesIsAcceptedOnlyBeforeTheFirstRealOne) {
    TempDir dir;
    dicom::ct(dir.file("empty.dcm"), "");
    dicom::ct(dir.file("real.dcm"), "1.2.3");
    const std::vector<std::string> order = listingOrder(dir.str());
    if (order[0] == dir.file("empty.dcm")) {
        const FileLocator locator(dir.str());
        EXPECT_EQ(locator.getCTImageFiles(), order);
    } else {
        EXPECT_EQ(
            scanError([&] { FileLocator locator(dir.str()); }),
            "CT-ImageSetFile has mismatch in SeriesInstanceUID: '" + dir.file("empty.dcm") + "'.");
    }
}

// Finding nothing is a valid result: the constructor does not throw, and the getters return an
// empty list and an empty path.
TEST(FileLocatorTest, EmptyDirectoryYieldsNothing) {
    TempDir dir;
    const FileLocator locator(dir.str());
    EXPECT_TRUE(locator.getCTImageFiles().empty());
    EXPECT_EQ(locator.getRTPlanFile(), "");
}

TEST(FileLocatorTest, RefusesMissingDirectoryAndPlainFile) {
    TempDir dir;
    const std::string missing = dir.file("absent");
    const std::string file = dir.write("file.txt", "x");
    EXPECT_EQ(scanError([&] { FileLocator locator(missing); }),
              "DICOM data directory " + missing + " does not exist.");
    EXPECT_EQ(scanError([&] { FileLocator locator(file); }),
              "Input parameter '" + file + "' is not a directory.");
}

TEST(FileLocatorTest, SymbolicLinksToDirectoriesAreNotFollowed) {
    TempDir dir;
    TempDir other;
    dicom::plan(dir.file("a.dcm"), "Varian");
    dicom::plan(other.file("b.dcm"), "Varian");
    // If the link were followed, b.dcm would be a second plan and the constructor would throw, so
    // the test would fail before the comparison.
    fs::create_directory_symlink(other.path(), dir.path() / "link");
    const FileLocator locator(dir.str());
    EXPECT_EQ(locator.getRTPlanFile(), dir.file("a.dcm"));
}

// A link to an endless device and a FIFO without writer would never end a
// load; the scan passes them by.
TEST(FileLocatorTest, SpecialFilesAreNotLoaded) {
    TempDir dir;
    const std::string plan = dicom::plan(dir.file("plan.dcm"), "Varian");
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    // Asserted, because without the FIFO the test would pass without having tried it.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const FileLocator locator(dir.str());
    EXPECT_EQ(locator.getRTPlanFile(), plan);
}

// The current directory belongs to the whole process, so it must be put back for the tests that
// follow. The old path is saved in the initialiser list, before the body changes it.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& p) : saved_(fs::current_path()) {
        fs::current_path(p);
    }
    ~WorkingDirectory() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

TEST(FileLocatorTest, CurrentDirectoryIsListedFlatOnlyWhenNamedDot) {
    TempDir dir;
    dicom::ct(dir.file("top.dcm"), "1.2.3");
    dicom::ct(dir.file("sub/inner.dcm"), "1.2.3");
    // Declared after `dir`, so the old working directory is restored before the temporary one is
    // destroyed.
    const WorkingDirectory cwd(dir.path());
    // An empty name is treated like ".": only the top level is listed, and the paths begin with
    // "./". The spelling decides, since "./" and the absolute path name the same directory and yet
    // find both slices.
    for (const std::string& flat : {std::string(""), std::string(".")}) {
        const FileLocator locator(flat);
        EXPECT_EQ(locator.getCTImageFiles(), std::vector<std::string>{"./top.dcm"});
    }
    const FileLocator recursive("./");
    EXPECT_EQ(recursive.getCTImageFiles().size(), 2u);
    const FileLocator absolute(dir.str());
    EXPECT_EQ(absolute.getCTImageFiles().size(), 2u);
}

// The first call takes a CyberKnife plan with its report and succeeds. Adding the details file to
// the same directory then makes the CyberKnife version ambiguous, and the second call has to fail.
TEST(AssignDataDirectoryFilesTest, StoresTheScanAndRefusesAmbiguousPlans) {
    TempDir dir;
    LogCapture log;
    const std::string ct = dicom::ct(dir.file("ct.dcm"), "1.2.3");
    const std::string rs = dicom::ofClass(dir.file("rs.dcm"), dicom::RT_STRUCT);
    const std::string ckPlan = dir.write("plan.xml", ckExport("PLAN"));
    const std::string ckReport = dir.write("report.xml", ckExport("REPORT"));
    auto arguments = defaultArguments();
    SessionArgumentsReader::assignDataDirectoryFiles(dir.str(), *arguments);
    EXPECT_EQ(arguments->ctImageFiles(), std::vector<std::string>{ct});
    EXPECT_EQ(arguments->rtStructureSetFile(), rs);
    EXPECT_EQ(arguments->ckPlanFile(), ckPlan);
    EXPECT_EQ(arguments->ckReportsFile(), ckReport);
    // A successful assignment writes nothing to the log, so the record checked at the end comes
    // from the second call.
    EXPECT_EQ(log.text(), "");

    const std::string details = dir.write("details.xml", ckExport("CK_PLAN_DETAILS"));
    const std::string expected = "Data directory contains both file " + ckPlan + " and " + details +
                                 ". Could not resolve unique CyberKnife data version.\n";
    try {
        SessionArgumentsReader::assignDataDirectoryFiles(dir.str(), *arguments);
        // Reached only if nothing was thrown. FAIL also returns from the test, so the checks after
        // the block are not run on a false premise.
        FAIL();
    } catch (const SessionArgumentsReader::Error& e) {
        EXPECT_EQ(std::string(e.what()), expected);
    }
    EXPECT_EQ(arguments->ckPlanDetailsFile(), details);  // paths stay stored
    // The message ends in a line break, which the exception carries as it is while the log record
    // holds it as "&#10;".
    EXPECT_EQ(log.records().front(), "\t<Error>Data directory contains both file " + ckPlan +
                                         " and " + details +
                                         ". Could not resolve unique CyberKnife data "
                                         "version.&#10;</Error>");
}

// The text puts the TomoTherapy plan before the linac plan, whatever the order in which the scan
// found them.
TEST(AssignDataDirectoryFilesTest, NamesTomoTherapyPlanFirst) {
    TempDir dir;
    const std::string linac = dicom::plan(dir.file("linac.dcm"), "Varian");
    const std::string tomo = dicom::plan(dir.file("tomo.dcm"), "TomoTherapy");
    auto arguments = defaultArguments();
    try {
        SessionArgumentsReader::assignDataDirectoryFiles(dir.str(), *arguments);
        FAIL();
    } catch (const SessionArgumentsReader::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Data directory contains both TomoTherapy plan file " +
                                             tomo + " and linac plan file " + linac +
                                             ". Could not resolve unique DICOM plan type.\n");
    }
    // A failure of the scan itself reaches the caller as SessionArgumentsReader::Error with the
    // locator's text unchanged, so callers need to catch just this one type for both causes.
    try {
        SessionArgumentsReader::assignDataDirectoryFiles(dir.file("missing"), *arguments);
        FAIL();
    } catch (const SessionArgumentsReader::Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "DICOM data directory " + dir.file("missing") + " does not exist.");
    }
}

}  // namespace
