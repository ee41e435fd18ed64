/*
 * Drives the writing of result files against real file system objects (regular files, links,
 * FIFOs, sockets, devices, a full disk, a size limit) and checks both the reported outcome and
 * what remains at the name. The parameterised test builds a scene, lets the case prepare the name,
 * writes once and then inspects the name without following links. The later tests use the object
 * form, in which a caller opens the file, writes through a stream or descriptor, and then has it
 * kept, removed or released.
 */
#include "plancalc/frame/ResultFile.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/FileSizeLimit.h"
#include "tests/support/FullDisk.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = boost::filesystem;

// What a case leaves at the result's name.
enum class Left {
    NOTHING,
    CONTENT,  // a regular file with what was written
    DIRECTORY,
    FIFO,
    SOCKET,
    LINK_TO_CONTENT,  // the link, its target holding what was written
    LINK_TO_DEVICE,
    DANGLING_LINK,  // the link, its target gone or never made
};

// Where a case writes, and what it has set up there.
class Scene {
public:
    explicit Scene(const TempDir& dir) : dir_(dir), path(dir.file("result.xml")) {}
    ~Scene() {
        // Zero is a valid descriptor, so only a negative value means that no reader was opened.
        if (reader >= 0)
            ::close(reader);
    }

    // The full disk, mounted on first use; null when no mount namespace can be had.
    FullDisk* fullDisk() {
        // A mounted disk is reused. After a failed attempt disk_ stays null, so a later call tries
        // again.
        if (!disk_ && enterPrivateMounts())
            disk_ = std::make_unique<FullDisk>(dir_.file("full"));
        return disk_.get();
    }
    // Unlike fullDisk() this never mounts anything, so the final check can ask for the disk in
    // cases that did not use one.
    FullDisk* mountedDisk() const { return disk_.get(); }
    const TempDir& dir() const { return dir_; }

private:
    // Only a reference: the directory must outlive the scene. The test declares it first, so the
    // scene and the disk mounted below the directory are destroyed before it.
    const TempDir& dir_;
    std::unique_ptr<FullDisk> disk_;

public:
    std::string path;
    int reader = -1;  // the reading end of a FIFO at the name
};

struct WriteCase {
    const char* name;
    // Prepares the result's name; may move it (onto the full disk).
    std::function<void(Scene&)> prepare;
    rlim_t sizeLimit;  // 0: none
    ResultFile::Outcome outcome;
    Left left;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by name instead of
// dumping its bytes.
void PrintTo(const WriteCase& c, std::ostream* out) {
    *out << c.name;
}

// The target need not exist, since a symbolic link only stores its text; the dangling cases rely
// on that. A failed assertion returns from this helper alone, and the test notices it through
// HasFatalFailure().
void link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0) << std::strerror(errno);
}

// Leaves a socket file at the path. bind() creates the name, and closing the descriptor does not
// remove it.
void makeSocket(const std::string& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed array. The strict comparison leaves room for the terminating null that
    // strcpy writes, so a very long temporary path fails here instead of overrunning it.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // Not a fatal assertion, so the descriptor is closed even when binding fails.
    EXPECT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(socket);
}

class ResultFileWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(ResultFileWriteTest, LeavesTheWholeFileOrNone) {
    const WriteCase& c = GetParam();
    TempDir dir;
    Scene scene(dir);
    c.prepare(scene);
    // Assertions and skips inside prepare() return only from that function. Without this check the
    // test would go on to write to a name that was never set up.
    if (HasFatalFailure() || IsSkipped())
        return;
    // The length is chosen against the cases: above the 4096 byte limit, so that a limited write
    // is cut short, and below the 20000 bytes of the older file, so that a tail left by missing
    // truncation would show.
    const std::string content(10000, 'x');
    ResultFile::Outcome outcome;
    if (c.sizeLimit > 0) {
        // Lives only around the write, so the checks below run after the limit object is gone.
        FileSizeLimit limit(c.sizeLimit);
        outcome = ResultFile::write(scene.path, content);
    } else {
        outcome = ResultFile::write(scene.path, content);
    }
    EXPECT_EQ(outcome, c.outcome);

    const std::string& path = scene.path;
    // symlink_status looks at the name itself, while fs::status and the overloads taking a path
    // follow a link. The cases below use both to tell a link from its target.
    const fs::file_status link = fs::symlink_status(path);
    switch (c.left) {
        case Left::NOTHING:
            // A dangling link would still count as existing here, so this also proves that no link
            // was left behind.
            EXPECT_FALSE(fs::exists(link));
            break;
        case Left::CONTENT:
            ASSERT_TRUE(fs::is_regular_file(link));
            EXPECT_EQ(readWholeFile(path), content);
            break;
        case Left::DIRECTORY:
            EXPECT_TRUE(fs::is_directory(link));
            EXPECT_TRUE(fs::is_empty(path));
            break;
        case Left::FIFO:
            EXPECT_EQ(fs::status(path).type(), fs::fifo_file);
            break;
        case Left::SOCKET:
            EXPECT_EQ(fs::status(path).type(), fs::socket_file);
            break;
        case Left::LINK_TO_CONTENT:
            ASSERT_TRUE(fs::is_symlink(link));
            ASSERT_TRUE(fs::is_regular_file(path));
            EXPECT_EQ(readWholeFile(path), content);
            break;
        case Left::LINK_TO_DEVICE:
            ASSERT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(fs::status(path).type(), fs::character_file);
            break;
        case Left::DANGLING_LINK:
            ASSERT_TRUE(fs::is_symlink(link));
            // The link was just seen to be there; following it must find no target.
            EXPECT_FALSE(fs::exists(fs::status(path)));
            break;
    }
    if (scene.reader >= 0) {
        char byte;
        // The reader is non-blocking, so an empty FIFO gives 0 when no writer is left or -1 when
        // one still has it open. Only a result of 1 means that data arrived.
        EXPECT_LE(::read(scene.reader, &byte, 1), 0) << "the FIFO's reader got data";
    }
    // The full disk holds no part of a file cut short.
    if (const FullDisk* disk = scene.mountedDisk()) {
        EXPECT_EQ(disk->files(), std::vector<std::string>());
    }
}

void onTheFullDisk(Scene& scene) {
    FullDisk* disk = scene.fullDisk();
    if (disk == nullptr)
        GTEST_SKIP() << "needs a mount namespace of its own (run as root)";
    // The first component is the directory on which Scene::fullDisk() mounts the disk, so the two
    // names must change together.
    scene.path = scene.dir().file("full/result.xml");
}

// Here the scene's path stays in the ordinary temporary directory and leads onto the disk through
// a link. That separates removing the target from removing the link.
void linkToTheFullDisk(Scene& scene) {
    FullDisk* disk = scene.fullDisk();
    if (disk == nullptr)
        GTEST_SKIP() << "needs a mount namespace of its own (run as root)";
    disk->linkAt(scene.path);
}

using Outcome = ResultFile::Outcome;

// The last argument turns each case name into part of a test name, so names must be unique and
// made of characters GoogleTest accepts, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResultFileWriteTest,
    testing::Values(
        WriteCase{"New", [](Scene&) {}, 0, Outcome::WRITTEN, Left::CONTENT},
        WriteCase{"ReplacesAnOlderLongerFile",
                  [](Scene& s) { s.dir().write("result.xml", std::string(20000, 'o')); }, 0,
                  Outcome::WRITTEN, Left::CONTENT},
        WriteCase{"ThroughALinkWritesItsTarget",
                  [](Scene& s) { link(s.dir().file("target.xml"), s.path); }, 0, Outcome::WRITTEN,
                  Left::LINK_TO_CONTENT},
        WriteCase{"ANameInAMissingDirectoryCreatesNothing",
                  [](Scene& s) { link(s.dir().file("missing/target.xml"), s.path); }, 0,
                  Outcome::NOT_CREATED, Left::DANGLING_LINK},
        // Not a regular file: refused before anything is written, and left as it was.
        WriteCase{"ADirectoryIsRefused", [](Scene& s) { fs::create_directories(s.path); }, 0,
                  Outcome::NOT_A_FILE, Left::DIRECTORY},
        WriteCase{"AFifoWithoutReaderIsRefusedWithoutWaiting",
                  [](Scene& s) { ASSERT_EQ(::mkfifo(s.path.c_str(), 0600), 0); }, 0,
                  Outcome::NOT_A_FILE, Left::FIFO},
        WriteCase{"AFifoWithAReaderIsRefusedUnwritten",
                  [](Scene& s) {
                      ASSERT_EQ(::mkfifo(s.path.c_str(), 0600), 0);
                      // A non-blocking open for reading returns at once, where a blocking one
                      // would wait for a writer. With this reader present even a non-blocking open
                      // for writing would succeed, so the refusal cannot rest on a failed open.
                      s.reader = ::open(s.path.c_str(), O_RDONLY | O_NONBLOCK);
                      ASSERT_GE(s.reader, 0);
                  },
                  0, Outcome::NOT_A_FILE, Left::FIFO},
        WriteCase{"ALinkToADeviceIsRefused", [](Scene& s) { link("/dev/null", s.path); }, 0,
                  Outcome::NOT_A_FILE, Left::LINK_TO_DEVICE},
        WriteCase{"ASocketIsRefused", [](Scene& s) { makeSocket(s.path); }, 0, Outcome::NOT_A_FILE,
                  Left::SOCKET},
        // Cut short: what was written goes; a link to it stays, pointing at nothing.
        WriteCase{"AFullDiskLeavesNothing", onTheFullDisk, 0, Outcome::CUT_SHORT, Left::NOTHING},
        WriteCase{"ThroughALinkToAFullDiskTheTargetGoes", linkToTheFullDisk, 0, Outcome::CUT_SHORT,
                  Left::DANGLING_LINK},
        WriteCase{"AFileSizeLimitLeavesNothing", [](Scene&) {}, 4096, Outcome::CUT_SHORT,
                  Left::NOTHING},
        WriteCase{"ThroughALinkUnderAFileSizeLimitTheTargetGoes",
                  [](Scene& s) { link(s.dir().file("target.xml"), s.path); }, 4096,
                  Outcome::CUT_SHORT, Left::DANGLING_LINK}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A result file is a text file: its lines end as the platform's text files do, and the
// check of its size on disk counts those line ends.
TEST(ResultFile, ATextOfManyLinesIsKeptWithThePlatformsLineEnds) {
    TempDir dir;
    const std::string path = dir.file("summary.xml");
    std::string content;
    for (int line = 0; line < 2000; ++line)
        content += "\t<Line>" + std::to_string(line) + "</Line>\n";
    // Blank lines and a last line without an end show that line ends are neither merged nor added.
    content += "\n\nlast line without an end";
    ASSERT_EQ(ResultFile::write(path, content), ResultFile::Outcome::WRITTEN);
#ifdef _WIN32
    // Each line feed takes two bytes here, so the file is 2002 bytes longer than the content: 2000
    // lines and the two blank line ends. A size check against content.size() would wrongly find a
    // mismatch.
    std::string onDisk;
    for (const char c : content)
        onDisk += c == '\n' ? std::string("\r\n") : std::string(1, c);
#else
    const std::string onDisk = content;
#endif
    EXPECT_EQ(readWholeFile(path), onDisk);
}

TEST(ResultFile, ADeviceNamedAsTheResultIsRefusedAndNeverRemoved) {
    // Writes to /dev/full fail for lack of space while /dev/null accepts everything, so the
    // refusal must not depend on how a write would have gone.
    for (const char* device : {"/dev/full", "/dev/null"}) {
        SCOPED_TRACE(device);
        EXPECT_EQ(ResultFile::write(device, "x"), ResultFile::Outcome::NOT_A_FILE);
        EXPECT_EQ(fs::status(device).type(), fs::character_file);
    }
}

// A writer with a stream of its own writes through the stdio stream it is given.
void writeThroughStdio(const ResultFile& file, const std::string& content) {
    std::FILE* stream = file.stdioStream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fwrite(content.data(), 1, content.size(), stream), content.size());
    // Closing flushes the stdio buffer. Without it the five or so bytes could still be in memory
    // when keepIfComplete() looks at the size on disk.
    EXPECT_EQ(std::fclose(stream), 0);
}

TEST(ResultFile, KeepsAStreamWritersFileOnlyWhenWrittenWhole) {
    // Both conditions are needed: the writer reports success and the size on disk equals the size
    // it claims. Five bytes written but six claimed means removal, and so does a matching size
    // from a failed writer.
    const struct {
        const char* name;
        bool written;
        std::uintmax_t size;
        bool kept;
    } cases[] = {
        {"whole", true, 5, true},
        {"shorter on disk", true, 6, false},
        {"writer failed", false, 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The older text has 21 bytes, so the size can match 5 only if opening emptied the file.
        // In the failing cases the older file is gone too.
        const std::string path = dir.write("RD.dcm", "an older, longer file");
        ResultFile file(path);
        ASSERT_TRUE(file.isOpen());
        writeThroughStdio(file, "12345");
        EXPECT_EQ(file.keepIfComplete(c.written, c.size), c.kept);
        EXPECT_EQ(fs::exists(path), c.kept);
        if (c.kept) {
            EXPECT_EQ(readWholeFile(path), "12345");
        }
    }
}

TEST(ResultFile, AStreamWriterIsNeverGivenANameThatIsNotARegularFile) {
    TempDir dir;
    const struct {
        const char* name;
        std::string path;
        ResultFile::Outcome why;
    } cases[] = {
        {"directory", dir.str(), ResultFile::Outcome::NOT_A_FILE},
        {"device", "/dev/null", ResultFile::Outcome::NOT_A_FILE},
        {"missing directory", dir.file("missing/RD.dcm"), ResultFile::Outcome::NOT_CREATED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ResultFile file(c.path);
        EXPECT_FALSE(file.isOpen());
        EXPECT_EQ(file.whyNotOpen(), c.why);
        EXPECT_EQ(file.stdioStream(), nullptr);
        // A system error number is expected only when the open itself failed; a name refused for
        // its type reports zero.
        EXPECT_EQ(file.openError() != 0, c.why == ResultFile::Outcome::NOT_CREATED);
    }
}

// What is removed is the file that was opened: one put at the name meanwhile is not this run's.
TEST(ResultFile, RemovesOnlyTheFileItOpened) {
    TempDir dir;
    const std::string path = dir.file("RD.dcm");
    ResultFile file(path);
    ASSERT_TRUE(file.isOpen());
    writeThroughStdio(file, "cut");
    // Renaming moves the name but not the open file, so the path now no longer leads to what the
    // helper opened.
    ASSERT_EQ(std::rename(path.c_str(), dir.file("moved.dcm").c_str()), 0);
    dir.write("RD.dcm", "another");
    // The size 3 matches "cut", so the failed writer alone asks for removal here.
    EXPECT_FALSE(file.keepIfComplete(false, 3));
    EXPECT_EQ(readWholeFile(path), "another");
}

// The client log: handed over, it stays whatever happens to the helper.
TEST(ResultFile, AReleasedFileIsTheCallersToKeep) {
    TempDir dir;
    const std::string path = dir.file("DosvaraClientLog_x.xml");
    int descriptor = -1;
    {
        // The scope ends the helper's life before the descriptor is used. If its destructor still
        // closed the descriptor or removed the file, the write or the final read would fail.
        ResultFile file(path);
        ASSERT_TRUE(file.isOpen());
        descriptor = file.release();
        EXPECT_FALSE(file.isOpen());
    }
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(::write(descriptor, "<ClientLog>", 11), 11);
    EXPECT_EQ(::close(descriptor), 0);
    EXPECT_EQ(readWholeFile(path), "<ClientLog>");
}

}  // namespace
