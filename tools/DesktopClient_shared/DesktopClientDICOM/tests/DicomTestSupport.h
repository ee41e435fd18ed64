#pragma once

#include <exception>
#include <optional>
#include <string>
#include <type_traits>

// What a reader threw: the outer error of type E (or nothing) with its text, and the
// innermost cause of its chain of nested errors.
struct Caught {
    bool thrown = false;  // an exception of the expected type left the call
    std::string text;
    std::exception_ptr error;
    std::exception_ptr cause;
};

inline std::exception_ptr innermost(std::exception_ptr error) {
    for (;;) {
        try {
            std::rethrow_exception(error);
        } catch (const std::nested_exception& nested) {
            if (!nested.nested_ptr())
                return error;
            error = nested.nested_ptr();
        } catch (...) {
            return error;
        }
    }
}

template <class E, class Call>
Caught catchError(Call call) {
    Caught caught;
    try {
        call();
    } catch (const std::exception& e) {
        if constexpr (std::is_same_v<E, std::exception>)
            caught.thrown = true;
        else
            caught.thrown = dynamic_cast<const E*>(&e) != nullptr;
        caught.text = e.what();
        if (!caught.thrown)
            caught.text = "unexpected exception: " + caught.text;
        caught.error = std::current_exception();
        caught.cause = innermost(caught.error);
    }
    return caught;
}

// The code of `error` when it is an E.
template <class E>
std::optional<typename std::decay<decltype(std::declval<E>().code())>::type> codeOf(
    std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E& e) {
        return e.code();
    } catch (...) {
    }
    return std::nullopt;
}

template <class E>
std::string textOf(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E& e) {
        return e.what();
    } catch (...) {
    }
    return std::string();
}
