/*
 * Checks which directory the configuration is looked for in, driven by an environment variable
 * that each test sets or clears itself. The fixture records the variable before a test and puts it
 * back afterwards, so a value exported by the developer survives the run. The variable belongs to
 * the whole process, so these tests must not run concurrently in one process.
 */
#include "plancalc/frame/ConfigurationDirectory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <string>

#include "tests/support/TempDir.h"

namespace {

class ConfigurationDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = getenv(ConfigurationDirectory::OVERRIDE_VARIABLE);
        // Unset and set-but-empty are different states, so a flag is kept beside the text.
        hadOld_ = old != nullptr;
        if (hadOld_)
            old_ = old;
    }
    void TearDown() override {
        if (hadOld_)
            setenv(ConfigurationDirectory::OVERRIDE_VARIABLE, old_.c_str(), 1);
        else
            unsetenv(ConfigurationDirectory::OVERRIDE_VARIABLE);
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

TEST_F(ConfigurationDirectoryTest, OverrideNamesAnExistingDirectoryEndingInSeparator) {
    TempDir dir;
    setenv(ConfigurationDirectory::OVERRIDE_VARIABLE, dir.str().c_str(), 1);
    EXPECT_EQ(ConfigurationDirectory::path(), dir.str() + "/");
    setenv(ConfigurationDirectory::OVERRIDE_VARIABLE, (dir.str() + "/").c_str(), 1);
    EXPECT_EQ(ConfigurationDirectory::path(), dir.str() + "/");
}

TEST_F(ConfigurationDirectoryTest, FallsBackToWorkingDirectoryWhenAbsent) {
    TempDir dir;
    setenv(ConfigurationDirectory::OVERRIDE_VARIABLE, dir.file("missing").c_str(), 1);
    EXPECT_EQ(ConfigurationDirectory::path(), "./");
    // An existing regular file is refused just like a missing path.
    setenv(ConfigurationDirectory::OVERRIDE_VARIABLE, dir.write("file", "x").c_str(), 1);
    EXPECT_EQ(ConfigurationDirectory::path(), "./");
    unsetenv(ConfigurationDirectory::OVERRIDE_VARIABLE);
    // Whether the default directory exists depends on the machine, so the expectation is worked
    // out at run time.
    const bool hasDefault =
        boost::filesystem::is_directory(ConfigurationDirectory::DEFAULT_DIRECTORY);
    EXPECT_EQ(ConfigurationDirectory::path(),
              hasDefault ? std::string(ConfigurationDirectory::DEFAULT_DIRECTORY) : "./");
}

}  // namespace
