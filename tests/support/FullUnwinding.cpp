// Full stack unwinding on allocation, so that leak suppressions can name
// frames inside libraries built without frame pointers.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
