/*
 * Exercises the zad logging path end to end: an emitter sends text by name, the registry hands it
 * to the channels registered under that name, and a channel records it or formats it into a
 * stream. The registry is process-wide, so a channel left registered by one test would still
 * receive records in the next; the tests therefore use their own channel names and let scopes
 * unregister the channels. The wrapping and value formatting tests call the formatter and the text
 * builder directly. The last test reads a real file back to show that threads do not mix their
 * records.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plancalc/frame/zad/emitter.h"
#include "plancalc/frame/zad/ostream_channel.h"
#include "plancalc/frame/zad/text_stream.h"
#include "tests/support/TempDir.h"

namespace {

using Glue = zad::glue<zad::message, zad::endl>;

// The default width of -1 turns wrapping off, so tests that don't care about layout get their text
// back plus a newline.
Glue lineGlue(std::int64_t width = -1, const std::string& indent = "") {
    return Glue(zad::message(width, indent), zad::endl());
}

void send(const std::string& name, const std::string& text,
          const std::string& closing = zad::VOID_CLOSING) {
    // The emitter dies when this function returns, so the closing text, if there is one, is
    // already written when the caller continues.
    zad::emitter e(name, text, closing, __LINE__, __FILE__, "send");
}

TEST(ZadTest, RecordsToUnregisteredNamesAreDropped) {
    std::stringstream out;
    send("zad-test-drop", "before");
    {
        auto channel =
            zad::make_ostream_channel("zad-test-drop", out, lineGlue(), __LINE__, __FILE__, "test");
        send("zad-test-drop", "during");
        send("zad-test-other", "elsewhere");
    }
    send("zad-test-drop", "after");
    EXPECT_EQ(out.str(), "during\n");
}

// Notes every call it receives, tagged with its own label.
class RecordingChannel : public zad::channel {
public:
    RecordingChannel(const std::string& name, std::string label, std::vector<std::string>& calls)
        : label_(std::move(label)), calls_(calls) {
        // Stores the bare pointer in the registry, so the destructor must erase this position
        // before the object goes away.
        position_ = zad::registry::instance().add(name, this);
    }
    ~RecordingChannel() override { zad::registry::instance().erase(position_); }
    void write(std::uint32_t, const std::string&, const std::string&,
               const std::string& text) override {
        calls_.push_back(label_ + " write " + text);
    }
    void enter(std::uint32_t, const std::string&, const std::string&) override {
        calls_.push_back(label_ + " enter");
    }
    void leave(const std::string&, const std::string&) override {
        calls_.push_back(label_ + " leave");
    }

private:
    std::string label_;
    // Shared by several channels on purpose: one common list is what makes the order of calls
    // between channels visible.
    std::vector<std::string>& calls_;
    zad::registry::position position_;
};

TEST(ZadTest, ChannelsOfOneNameReceiveEachRecordInRegistrationOrder) {
    std::vector<std::string> calls;
    {
        RecordingChannel first("zad-test-two", "first", calls);
        RecordingChannel second("zad-test-two", "second", calls);
        RecordingChannel other("zad-test-else", "other", calls);
        send("zad-test-two", "r1");
    }
    send("zad-test-two", "dropped");
    // An emitter makes three dispatches, enter, write and leave, and each visits both channels
    // before the next begins. That is why the calls alternate between first and second instead of
    // being grouped by channel.
    EXPECT_EQ(calls, (std::vector<std::string>{"first enter", "second enter", "first write r1",
                                               "second write r1", "first leave", "second leave"}));
}

TEST(ZadTest, StreamThatIsNotGoodIsRefusedAndNothingRegistered) {
    std::stringstream broken;
    broken.setstate(std::ios::failbit);
    try {
        // The literal line and file reappear in the expected message, while the function name "f"
        // does not.
        zad::make_ostream_channel("zad-test-bad", broken, lineGlue(), 42, "file.cpp", "f");
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(),
                     "Something is wrong with the stream that got passed to ZAD (id: "
                     "\"zad-test-bad\", in file.cpp, line 42)");
    }
    // The stream must work again before the next record: a stream in the failed state would
    // swallow the text anyway, and the empty result would prove nothing about registration.
    broken.clear();
    send("zad-test-bad", "dropped");
    EXPECT_EQ(broken.str(), "");
}

TEST(ZadTest, ClosingTextIsWrittenOnDestructionAndMarksActiveException) {
    std::stringstream out;
    auto channel =
        zad::make_ostream_channel("zad-test-close", out, lineGlue(), __LINE__, __FILE__, "test");
    send("zad-test-close", "open", "close");
    try {
        zad::emitter e("zad-test-close", "open2", "close2", __LINE__, __FILE__, "f");
        // Destroyed before e, as locals go in reverse order, and silent because of its void
        // closing. The marker and "close2" therefore come from e, whose destructor runs while the
        // exception unwinds the block.
        zad::emitter v("zad-test-close", "void", zad::VOID_CLOSING, __LINE__, __FILE__, "f");
        throw std::runtime_error("x");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(out.str(), "open\nclose\nopen2\nvoid\n[Detected active exception]\nclose2\n");
}

TEST(ZadTest, MessageWrapsAtBlanksOnlyWhenTextIsLongerThanWidth) {
    struct Case {
        std::int64_t width;
        std::string indent;
        std::string text;
        std::string written;
    };
    // The second text is exactly 16 characters, equal to its width, and stays whole. In the
    // fourth, leading blanks vanish, "abcdefgh" exceeds width 4 but opens the line and so stays
    // unbroken, then 8 + 2 > 4 moves "ij" to a new line after the indent "-".
    const std::vector<Case> cases = {
        {10, "  ", "aaa bbb ccc dddd", "aaa bbb ccc\n  dddd\n"},
        {16, "  ", "aaa bbb ccc dddd", "aaa bbb ccc dddd\n"},
        {3, "", "a  b\nc", "a  b\nc\n"},  // a newline keeps the text as it is
        {4, "-", "  abcdefgh   ij ", "abcdefgh\n-ij\n"},
        {-1, "", std::string(5000, 'x'), std::string(5000, 'x') + "\n"},
    };
    for (const Case& c : cases) {
        std::stringstream out;
        lineGlue(c.width, c.indent)(out, c.text);
        EXPECT_EQ(out.str(), c.written) << c.text;
    }
}

TEST(ZadTest, TextStreamPrintsBooleansAsWordsAndEmptyContainersAsMarker) {
    zad::text_stream s(0);
    const std::string none;
    const std::vector<char> chars = {'a', 'b'};
    // A writable buffer gives a plain char*, which selects a different overload than a string
    // literal does.
    char buffer[] = "what";
    char* what = buffer;
    s << true << " " << false << " " << std::uint64_t(18446744073709551615ull) << " " << what << " "
      << 1.5;
    s.print_container(none).print_container(chars);
    const std::string version = "3.1";
    s << " " << Tavri::Array<char>() << " " << Tavri::Array<char>(version.begin(), version.end());
    EXPECT_EQ(s.str(),
              "true false 18446744073709551615 what 1.5[empty container]ab [empty container] 3.1");
}

// The client log's layout, written through a real file by several threads
// at once: every line must be one whole record.
TEST(ZadTest, ConcurrentRecordsNeverInterleaveInTheClientLog) {
    TempDir dir;
    const std::string path = dir.file("DosvaraClientLog_test.xml");
    const int threads = 8;
    const int perThread = 400;
    {
        std::ofstream file(path, std::ios::out | std::ios::trunc);
        // Declared after the file so that it is destroyed first: the channel leaves the registry
        // while its stream is still open.
        auto channel =
            zad::make_ostream_channel("logging", file, lineGlue(), __LINE__, __FILE__, "main");
        send("logging", "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
        send("logging", "<ClientLog>");
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([t] {
                const char* tags[] = {"Notification", "State", "Warning", "Error"};
                for (int i = 0; i < perThread; ++i) {
                    // Rotates the tags by thread and record, for example thread 1 with record 3
                    // gives 4 % 4 = 0, "Notification".
                    const std::string tag = tags[(t + i) % 4];
                    zad::text_stream text(0);
                    text << "\t<" << tag << ">thread " << t << " record " << i << " "
                         << std::string(200, char('a' + t)) << "</" << tag << ">";
                    send("logging", text.str());
                }
            });
        }
        // Joining before the closing tag is sent guarantees that the tag is the last line.
        for (std::thread& w : workers)
            w.join();
        send("logging", "</ClientLog>");
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // 8 * 400 records plus the declaration and the two root tags make 3203 lines. This is an
    // assertion because the lines are indexed below.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * perThread + 3));
    EXPECT_EQ(lines.front(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    EXPECT_EQ(lines[1], "<ClientLog>");
    EXPECT_EQ(lines.back(), "</ClientLog>");
    // Holds the record number expected next from each thread. Threads may interleave whole lines
    // in any order, but the numbers of one thread must rise by one.
    std::vector<int> next(threads, 0);
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string::size_type close = line.find('>');
        ASSERT_TRUE(line.rfind("\t<", 0) == 0 && close != std::string::npos) << line;
        // For "\t<State>" the bracket is at index 7, so 5 characters from index 2 give "State".
        const std::string tag = line.substr(2, close - 2);
        ASSERT_TRUE(tag == "Notification" || tag == "State" || tag == "Warning" || tag == "Error")
            << line;
        int t = -1;
        int index = -1;
        char filler[256] = {0};
        const std::string body = line.substr(close + 1);
        // The limit of 255 leaves room for the terminator in filler, and the set a-z stops the
        // scan at the closing tag.
        ASSERT_EQ(std::sscanf(body.c_str(), "thread %d record %d %255[a-z]", &t, &index, filler), 3)
            << line;
        ASSERT_TRUE(t >= 0 && t < threads) << line;
        EXPECT_EQ(index, next[t]++) << "records of one thread keep their order";
        EXPECT_EQ(std::string(filler), std::string(200, char('a' + t)));
        // The 3 accounts for "</" and ">" around the tag name.
        EXPECT_EQ(body.substr(body.size() - tag.size() - 3), "</" + tag + ">") << line;
    }
}

}  // namespace
