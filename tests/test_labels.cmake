# The labels of the discovered tests, for ctest -L and the test presets tsan
# and quick. CTest includes this file after each test program has listed its
# tests (gtest_discover_tests sets PROGRAM_TESTS), so a label follows its
# suites without a list of test names here.

# tsan: the threaded tests (batch dispatch, run control, the log router's
# threads, previews, the player and its packet queues), which scripts/test.sh
# runs again in media_tests built with ThreadSanitizer.
set(zorvex_tsan_suites "^(Converter|RunControl|Logger\\.Threads|Preview|Player|PacketQueue)")

# quick: every suite of media_tests, app_tests and tools_tests but these, which
# convert whole files, run the real programs or windows, or take seconds per
# test (ctest's timings on 2 cores). The tier runs in 10-25 s.
set(zorvex_slow_suites "^(Catalogue/FormatOutput|ExistingFiles|CliTranscode|TranscodeTest|Player|\
Formats/FormatFidelity|ConvertCommand|ConverterBatchTest|AllPresets/BuiltInPresetTest|PlayerStress|\
OutputFidelityTest|PreviewController|MainWindowTest|ProbeTest|CliBatch|RunControlTest|\
IncompleteSource|MediaInfoTest|UpdateCheckTest|QueueKeys|WorkbenchEndToEnd)\\.")

foreach(program media_tests app_tests tools_tests)
    foreach(test IN LISTS ${program}_TESTS)
        set(labels)
        if(program STREQUAL "media_tests" AND test MATCHES "${zorvex_tsan_suites}")
            list(APPEND labels tsan)
        endif()
        if(NOT test MATCHES "${zorvex_slow_suites}")
            list(APPEND labels quick)
        endif()
        if(labels)
            set_tests_properties("${test}" PROPERTIES LABELS "${labels}")
        endif()
    endforeach()
endforeach()
