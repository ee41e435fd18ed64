/*
 * Pins down how boost::shared_ptr values travel through the portable binary archives: the exact
 * bytes written, and what the reader refuses. Bodies, either cut from a written archive or given
 * as hex, go to readPointers(), which puts a header in front, reads a number of pointers and
 * reports the archive's error code. Two tracked target types serve the tests, a plain one and one
 * that can fail while loading.
 */
#include <gtest/gtest.h>

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/shared_ptr.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

#include "dosewire/portable_binary_iarchive.h"
#include "dosewire/portable_binary_oarchive.h"
#include "dosewire/tests/ArchiveBytes.h"

namespace pointer_test {

struct Shared {
    int value = 0;
    template <class Archive>
    void serialize(Archive& ar, unsigned int) {
        ar& value;
    }
};

}  // namespace pointer_test

namespace Tavri {
// A pointer target whose read fails after it was built, holding another target.
struct CheckedTarget {
    int value = 0;
    boost::shared_ptr<CheckedTarget> inner;
    template <class Archive>
    void serialize(Archive& ar, unsigned int) {
        ar& value;
        ar& inner;
        // The check comes after both fields, so a nested target is already built when it throws.
        // Writing skips it, which lets a test store a negative value.
        if (Archive::is_loading::value && value < 0) {
            throw std::runtime_error("invalid after reading");
        }
    }
};
}  // namespace Tavri

// Tracking gives each target an object id in the archive, so a target met again is written as a
// reference to that id instead of its value.
BOOST_CLASS_TRACKING(pointer_test::Shared, boost::serialization::track_always)
BOOST_CLASS_TRACKING(Tavri::CheckedTarget, boost::serialization::track_always)

namespace {

using archive_bytes::fromHex;
using archive_bytes::header;
using archive_bytes::toHex;
using boost::archive::archive_exception;
using pointer_test::Shared;

// Only archive_exception becomes a return value; another exception type leaves the function and
// fails the calling test. no_exception means that all `count` pointers were read.
archive_exception::exception_code readPointers(const std::string& body, int count) {
    std::stringstream ss(header() + body);
    try {
        portable_binary_iarchive ar(ss);
        for (int i = 0; i < count; ++i) {
            boost::shared_ptr<Shared> p;
            ar >> p;
        }
    } catch (const archive_exception& e) {
        return e.code;
    }
    return archive_exception::no_exception;
}

TEST(ArchivePointers, SharedPointerFramingAndNull) {
    const boost::shared_ptr<Shared> p(new Shared{5});
    const boost::shared_ptr<Shared> none;
    // shared_ptr preamble (untracked, version 1), class id 1 (the target class registers
    // after the shared_ptr class), target preamble (tracked, version 0), object id 0, value;
    // then a null pointer: no preamble again, class id -1.
    EXPECT_EQ(archive_bytes::bodyHex(p, none), "00 01 01 01 01 01 01 00 00 01 05 ff 01");
}

TEST(ArchivePointers, ReaderAcceptsDistinctTargets) {
    const boost::shared_ptr<Shared> a(new Shared{1});
    const boost::shared_ptr<Shared> b(new Shared{2});
    const std::string bytes = archive_bytes::write(a, b);
    EXPECT_EQ(readPointers(bytes.substr(header().size()), 2), archive_exception::no_exception);
}

// Both pointers share one target, so its value is written once. The reader refuses the second
// pointer even though the bytes come straight from the writer.
TEST(ArchivePointers, ObjectReferenceInPlaceOfAPointerIsRefused) {
    const boost::shared_ptr<Shared> a(new Shared{1});
    const std::string bytes = archive_bytes::write(a, a);
    const std::string body = bytes.substr(header().size());
    // The second pointer is written as class id and object reference 0.
    ASSERT_EQ(toHex(body.substr(body.size() - 3)), "01 01 00");
    EXPECT_EQ(readPointers(body, 2), archive_exception::pointer_conflict);
}

TEST(ArchivePointers, ClassIdentifiersOutsideTheTableAreRefused) {
    const struct {
        const char* name;
        const char* body;
    } cases[] = {{"minus two", "00 01 ff 02"},
                 {"unregistered", "00 01 01 07 01 01 00 00 01 05"},
                 {"next free id", "00 01 01 02 01 01 00 00 01 05"},
                 {"beyond the table, shared pointer claimed tracked",
                  "ff ff ff 99 ff ff 01 3a 01 01 00 00 01 05"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Any archive_exception code passes, so the cases need not fail at the same step.
        EXPECT_NE(readPointers(fromHex(c.body), 1), archive_exception::no_exception);
    }
}

TEST(ArchivePointers, TargetsOfFailedReadsAreReleased) {
    // Run under the leak checker: the outer target fails after its inner one was read.
    boost::shared_ptr<Tavri::CheckedTarget> outer(new Tavri::CheckedTarget);
    outer->value = -1;
    outer->inner.reset(new Tavri::CheckedTarget);
    outer->inner->value = 2;
    std::stringstream ss;
    {
        portable_binary_oarchive ar(ss);
        boost::shared_ptr<Tavri::CheckedTarget> good(new Tavri::CheckedTarget);
        good->value = 1;
        ar << good << outer;
    }
    portable_binary_iarchive ar(ss);
    boost::shared_ptr<Tavri::CheckedTarget> first;
    ar >> first;
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, 1);
    boost::shared_ptr<Tavri::CheckedTarget> second;
    // The outer target stores -1, then an inner target with 2 and a null pointer. The inner one is
    // complete when the check on -1 throws, and `second` must stay null.
    EXPECT_THROW(ar >> second, std::runtime_error);
    EXPECT_FALSE(second);
}

}  // namespace
