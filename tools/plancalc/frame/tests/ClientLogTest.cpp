#include "plancalc/frame/ClientLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plancalc/frame/startRecordText.h"
#include "tests/support/LogCapture.h"

namespace {

// The program's own words (string literals) stay as they are; every other piece is escaped
// with its line breaks, so each record is one line.
TEST(ClientLog, EachHelperWritesOneLineAndEscapesEveryOutsidePiece) {
    const std::string outside = "a&b <c> 'd' \"e\"\nf\rg";
    const std::string escaped = "a&#38;b &#60;c&#62; &#39;d&#39; &#34;e&#34;&#10;f&#13;g";
    const char* const what = "line\nbreak";
    LogCapture log;
    logWarning(RECORD_SOURCE("test"), "own 'words' &#60;kept&#62; ", outside, " end");
    logNotification(RECORD_SOURCE("test"), "notified ", what);
    logState(RECORD_SOURCE("test"), "JobFinished=\"", outside, "\"");
    logState(RECORD_SOURCE("test"), "TaskCompleted");
    logError(RECORD_SOURCE("test"), outside);
    logErrorRecord(what, __LINE__, __FILE__, "test");
    EXPECT_EQ(log.records(),
              (std::vector<std::string>{
                  "\t<Warning>own 'words' &#60;kept&#62; " + escaped + " end</Warning>",
                  "\t<Notification>notified line&#10;break</Notification>",
                  "\t<State>JobFinished=\"" + escaped + "\"</State>",
                  "\t<State>TaskCompleted</State>",
                  "\t<Error>" + escaped + "</Error>",
                  "\t<Error>line&#10;break</Error>",
              }));
}

// The start record names the word size, both versions and the start time; an empty library
// version reads "[empty container]", as the banner's line reads "Using library version: "
// alone.
TEST(ClientLog, TheStartRecordMarksAnEmptyLibraryVersion) {
    const struct {
        const char* library;
        const char* shown;
    } cases[] = {{"2.0.0 v1_57 REL", "2.0.0 v1_57 REL"}, {"", "[empty container]"}};
    for (const auto& c : cases) {
        const std::string library = c.library;
        EXPECT_EQ(
            startRecordText("Dosvara 1.5.2", Tavri::Array<char>(library.begin(), library.end()),
                            "2026-12-27, 11-20-05.123456"),
            std::string("plancalc (64-bit, Dosvara 1.5.2, library version ") + c.shown +
                ") started 2026-12-27, 11-20-05.123456")
            << c.library;
    }
}

}  // namespace
