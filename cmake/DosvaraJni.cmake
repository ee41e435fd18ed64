# Helpers of the JNI libraries' CMakeLists.txt files.
#
# jni_native_headers(<target> <java class names...>)
#   Compiles java/<package path>/<Class>.java of the calling folder and adds the JNI header
#   that javac -h generates from it to <target>, so that every native entry is compiled
#   against its Java declaration.
function(jni_native_headers target)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/jni-headers)
  foreach(class ${ARGN})
    string(REPLACE "." "/" path ${class})
    string(REPLACE "." "_" header ${class})
    set(java ${CMAKE_CURRENT_SOURCE_DIR}/java/${path}.java)
    add_custom_command(OUTPUT ${gen}/${header}.h
      COMMAND ${Java_JAVAC_EXECUTABLE} -h ${gen} -d ${CMAKE_CURRENT_BINARY_DIR}/jni-classes ${java}
      COMMAND ${CMAKE_COMMAND} -E touch ${gen}/${header}.h
      DEPENDS ${java}
      COMMENT "Generating the JNI header of ${class}"
      VERBATIM)
    target_sources(${target} PRIVATE ${gen}/${header}.h)
  endforeach()
  target_include_directories(${target} PRIVATE ${gen})
  # A misspelt entry name has no generated declaration and fails here instead of at load time.
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU>:-Werror=missing-declarations>
    $<$<CXX_COMPILER_ID:Clang,AppleClang>:-Werror=missing-prototypes>)
endfunction()

# jni_java_test(<name> LIBRARY <target> MAIN <class> SOURCES <java files...> CASES <args...>
#               [UNCHECKED_CASES <args...>])
#   Compiles the Java test program with the folder's Java declarations and runs it once per
#   case argument in the JDK against the built library (label jni), with the virtual machine's
#   JNI checks on. The checked JNI hands out copies of pinned arrays, so cases that share one
#   array between threads run as UNCHECKED_CASES, against the arrays' own storage. A sanitized
#   library cannot be loaded into the virtual machine, so sanitizer and fuzz builds skip these.
function(jni_java_test name)
  cmake_parse_arguments(J "" "LIBRARY;MAIN" "SOURCES;CASES;UNCHECKED_CASES" ${ARGN})
  if(DOSVARA_FUZZ OR NOT "${DOSVARA_SANITIZE}" STREQUAL "")
    return()
  endif()
  file(GLOB_RECURSE declarations CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/java/*.java)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}-classes)
  add_custom_command(OUTPUT ${out}/.stamp
    COMMAND ${Java_JAVAC_EXECUTABLE} -Xlint:all -Werror -d ${out} ${declarations} ${J_SOURCES}
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/.stamp
    DEPENDS ${declarations} ${J_SOURCES}
    COMMENT "Compiling the Java test ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${out}/.stamp ${J_LIBRARY})
  foreach(case ${J_CASES} ${J_UNCHECKED_CASES})
    if(case IN_LIST J_CASES)
      set(check -Xcheck:jni)
    else()
      set(check)
    endif()
    add_test(NAME ${name}.${case}
      COMMAND ${Java_JAVA_EXECUTABLE} ${check} -Djava.library.path=$<TARGET_FILE_DIR:${J_LIBRARY}>
              -cp ${out} ${J_MAIN} ${case})
    set_tests_properties(${name}.${case} PROPERTIES LABELS jni TIMEOUT 300
      FAIL_REGULAR_EXPRESSION "WARNING in native method|FATAL ERROR")
  endforeach()
endfunction()
