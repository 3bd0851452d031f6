# Every part of the project that starts a thread, under ThreadSanitizer, in a build folder of its
# own (-DMORROWDIAL_TSAN=ON; it cannot share a build with AddressSanitizer): the screen-time
# monitor with its archive writer, the desktop-entry scan, the agent-usage thread, the
# quick-status worker, the termination watchdog, the watcher of a detached program, the hand-off
# of work between threads and the settings read on any thread. The core library is built for the
# test programs below and nothing else: no window, no program.
#
# Debian's Qt is not instrumented: the sanitizer sees what the project's code and Qt's inline
# headers do (QMutex included), and Qt's allocations through the intercepted malloc, but not the
# locks inside Qt's library that order a queued call after what its sender did. Reports that
# only that leaves unexplained are suppressed by Qt, GLib and libdbus frames in
# tests/ThreadSanitizer.supp, never by a function of the project.
if(MORROWDIAL_SANITIZE)
  message(FATAL_ERROR "MORROWDIAL_TSAN needs a build folder of its own, without MORROWDIAL_SANITIZE")
endif()

find_package(GTest REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Test)
include(GoogleTest)
include(GNUInstallDirs)
enable_testing()

# g++ 12 warns that it does not instrument atomic_thread_fence, which Qt's headers use.
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer "$<$<COMPILE_LANGUAGE:CXX>:-Wno-error=tsan>")
add_link_options(-fsanitize=thread)

include(cmake/MorrowdialSources.cmake)
# Only what the test programs link is built of these.
add_subdirectory(archive_decoder EXCLUDE_FROM_ALL)
add_subdirectory(program_start EXCLUDE_FROM_ALL)
add_subdirectory(Morrowdial EXCLUDE_FROM_ALL)

# The test support the thread tests use; they open no window, so it goes without the windows'
# library.
add_library(morrowdial_tsan_support STATIC
  tests/support/FixtureTree.cpp tests/support/TempHome.cpp tests/support/TestMain.cpp)
target_include_directories(morrowdial_tsan_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(morrowdial_tsan_support PUBLIC
  MORROWDIAL_TESTS_WITHOUT_WINDOWS
  MORROWDIAL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  MORROWDIAL_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(morrowdial_tsan_support PUBLIC morrowdial_core Qt6::Widgets Qt6::Test GTest::gtest GTest::gmock)

add_executable(quit_probe tests/programs/quit_probe.cpp)
target_link_libraries(quit_probe PRIVATE morrowdial_core)
add_executable(handoff_probe tests/programs/handoff_probe.cpp)
target_link_libraries(handoff_probe PRIVATE morrowdial_core)

# A report ends the program at once, so the test fails even when the race did no visible harm.
# The tests that fork go on in the child (die_after_fork=0): the watcher of a detached program,
# and the processes QProcess starts.
set(MORROWDIAL_TSAN_OPTIONS
  "halt_on_error=1:die_after_fork=0:suppressions=${CMAKE_SOURCE_DIR}/tests/ThreadSanitizer.supp")
# morrowdial_tsan_tests(<name> [FILTER <gtest filter>] <test sources under tests/>...)
function(morrowdial_tsan_tests name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILTER" "")
  set(sources ${arg_UNPARSED_ARGUMENTS})
  list(TRANSFORM sources PREPEND "${CMAKE_SOURCE_DIR}/tests/")
  if(NOT arg_FILTER)
    set(arg_FILTER "*")
  endif()
  add_executable(tsan_${name} ${sources})
  target_link_libraries(tsan_${name} PRIVATE morrowdial_tsan_support)
  # As for the other tests, the limits only end a hang, on a machine that may be busy.
  gtest_discover_tests(tsan_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300 TEST_PREFIX "ThreadSanitizer."
    TEST_FILTER "${arg_FILTER}"
    PROPERTIES TIMEOUT 1200 ENVIRONMENT "TSAN_OPTIONS=${MORROWDIAL_TSAN_OPTIONS};QT_QPA_PLATFORM=offscreen")
endfunction()

# Record, save and record again while the writer holds; the archive read off the main thread;
# the final save at quit.
morrowdial_tsan_tests(ScreenTime
  ScreenTimeMonitor/ArchiveWriter_test.cpp ScreenTimeMonitor/ScreenTimeMonitor_test.cpp
  ScreenTimeMonitor/DesktopEntries_test.cpp)
morrowdial_tsan_tests(AgentUsage Store/MonitorStoreAgents_test.cpp)
# The settings, read on any thread while the main thread writes them, and kept while another
# program holds their file locked.
morrowdial_tsan_tests(Settings Core/UserDefaults_test.cpp)
# Without the two tests that start a sound server of their own: Qt starts a process through a
# clone() the sanitizer does not see, after which its ordering of the test program's threads is
# wrong. The worker's hand-offs are the same with the fake sources.
morrowdial_tsan_tests(QuickStatus FILTER "-QuickStatusMonitor.PulseServer*:QuickStatusMonitor.FrozenPulseServer*"
  QuickStatus/QuickStatusMonitor_test.cpp)
# The hand-off to another thread's event loop: ordered for its own work, and a race between two
# senders still reported (a probe program run as a child, which must report it).
morrowdial_tsan_tests(Platform Platform/TerminationSignals_test.cpp Platform/DetachedProcess_test.cpp
  Platform/ThreadHandOff_test.cpp)
target_compile_definitions(tsan_Platform PRIVATE MORROWDIAL_QUIT_PROBE="$<TARGET_FILE:quit_probe>"
  MORROWDIAL_HANDOFF_PROBE="$<TARGET_FILE:handoff_probe>")
add_dependencies(tsan_Platform quit_probe handoff_probe)
