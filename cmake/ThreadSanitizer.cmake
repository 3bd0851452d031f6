# The threaded engine code under ThreadSanitizer: one small test program, built in a folder of its
# own (-DMORROWDIAL_TSAN=ON; it cannot share a build with AddressSanitizer), from the screen-time
# archive's sources and their writer-thread tests. Nothing else of the project is built there.
#
# Debian's Qt is not instrumented: the sanitizer sees what the project's code and Qt's inline
# headers do, and Qt's allocations through the intercepted malloc. No report is suppressed.
if(MORROWDIAL_SANITIZE)
  message(FATAL_ERROR "MORROWDIAL_TSAN needs a build folder of its own, without MORROWDIAL_SANITIZE")
endif()

find_package(GTest REQUIRED)
include(GoogleTest)
enable_testing()

# g++ 12 warns that it does not instrument atomic_thread_fence, which Qt's headers use.
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer "$<$<COMPILE_LANGUAGE:CXX>:-Wno-error=tsan>")
add_link_options(-fsanitize=thread)

add_executable(test_ThreadSanitizer
  Morrowdial/Platform/RegularFile.cpp
  Morrowdial/ScreenTimeMonitor/ActivityArchive.cpp
  Morrowdial/ScreenTimeMonitor/ActivityRecorder.cpp
  Morrowdial/ScreenTimeMonitor/ArchiveFile.cpp
  Morrowdial/ScreenTimeMonitor/ArchiveTail.cpp
  Morrowdial/ScreenTimeMonitor/ArchiveWriter.cpp
  tests/ScreenTimeMonitor/ArchiveWriter_test.cpp)
target_include_directories(test_ThreadSanitizer PRIVATE ${CMAKE_SOURCE_DIR}/Morrowdial ${CMAKE_SOURCE_DIR})
target_link_libraries(test_ThreadSanitizer PRIVATE Qt6::Core GTest::gtest GTest::gtest_main)
# A report ends the program at once, so the test fails even when the race did no visible harm.
gtest_discover_tests(test_ThreadSanitizer DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
