#pragma once

#include <boost/thread/thread.hpp>

#include <cstddef>
#include <exception>
#include <utility>

// The stack of a thread that runs the DICOM library's recursive reader: a file within the
// nesting bound needs well under a megabyte of it, so this holds the bound many times over.
constexpr std::size_t LARGE_STACK_BYTES = std::size_t{256} << 20;

// Runs `work` on a thread of LARGE_STACK_BYTES and waits for it; what it throws is thrown here.
template <class Work>
void onLargeStack(Work&& work) {
    std::exception_ptr failure;
    boost::thread::attributes attributes;
    attributes.set_stack_size(LARGE_STACK_BYTES);
    boost::thread thread(attributes, [&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    thread.join();
    if (failure)
        std::rethrow_exception(failure);
}
