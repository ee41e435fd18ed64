/*
 * Turns the outcome of a call into a gtest AssertionResult, whose message tells a wrong type, a
 * wrong text and a missing throw apart.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace resample3d_test {

// Runs f and checks that it throws exactly E (not a subclass) with exactly the given text.
template <typename E, typename F>
::testing::AssertionResult throws_exactly(F&& f, const std::string& text) {
    try {
        f();
    } catch (const E& e) {
        // The handler also catches classes derived from E; for a polymorphic E, typeid of the
        // reference gives the type really thrown.
        if (typeid(e) != typeid(E)) {
            return ::testing::AssertionFailure()
                   << "threw a subclass " << typeid(e).name() << ": " << e.what();
        }
        if (text != e.what()) {
            return ::testing::AssertionFailure()
                   << "text was\n  \"" << e.what() << "\"\nexpected\n  \"" << text << "\"";
        }
        return ::testing::AssertionSuccess();
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure()
               << "threw another type " << typeid(e).name() << ": " << e.what();
    } catch (...) {
        return ::testing::AssertionFailure() << "threw a non-standard exception";
    }
    // Reached when f returned normally, since all handlers return.
    return ::testing::AssertionFailure() << "did not throw";
}

}  // namespace resample3d_test
