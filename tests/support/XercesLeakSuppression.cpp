// Xerces-C++ 3.2 loses a few bytes inside itself on two paths that our
// inputs reach: the prolog scanner for every document whose external DTD
// subset it reads (also when that subset is empty, as our reader makes it),
// and a reader buffer when the named file cannot be read (a directory named
// "*.xml"). Tell LeakSanitizer about exactly these, so that the reports that
// remain are ours. The library has no frame pointers: the second
// suppression needs full unwinding (tests/support/FullUnwinding.cpp) to see
// its frame; the fuzz target never reaches that path and keeps fast
// unwinding.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:xercesc_3_2::XMLScanner::scanProlog\n"
           "leak:xercesc_3_2::XMLReader::XMLReader\n";
}
