# Build speed: the sources of our libraries and test programs are compiled in
# batches (CMake's unity files), so the framework's and the test library's
# headers, inline functions and templates are compiled once a batch rather than
# once a file. A file whose file-local names clash with another file's in the
# same batch is compiled on its own: it is listed in VQ_UNITY_ALONE (paths from
# the project's root). A new clash shows as a redefinition or an ambiguous call
# naming two files of one target; list the later one here, or give the helper a
# name of its own.
#
#   vq_unity(target)   batches the target's sources (when VQ_UNITY_BUILD is on)

option(VQ_UNITY_BUILD "Compile our libraries and test programs in batches of files" ON)
set(VQ_UNITY_BATCH_SIZE 8 CACHE STRING "Sources compiled together in one batch")

set(VQ_UNITY_ALONE
    bridge/shell/SystemTray.cpp
    platform/CapsLock.cpp
    platform/WorkArea.cpp
    plugin/editor/playfield/EditOverlayPaint.cpp
    plugin/editor/playfield/EditOverlayPointer.cpp
    plugin/editor/shell/PluginEditorLook.cpp
    plugin/processor/kit/Pads.cpp
    tests/bridge/erae/EraeTest.cpp
    tests/bridge/shell/SystemTrayTest.cpp
    tests/bridge/usb/BridgeUsbTest.cpp
    tests/platform/CapsLockTest.cpp
    tests/plugin/editor/shell/PluginEditorTest.cpp
    tests/plugin/engine/KlomSamplerEngineTest.cpp
    tests/plugin/engine/TimedNotesTest.cpp
    tests/plugin/model/files/GuardedXmlTest.cpp
    tests/plugin/model/library/DiceRollTest.cpp
    tests/plugin/model/presets/PresetUiControllerTest.cpp
    tests/plugin/processor/NoteTimingHostingTest.cpp
    tests/plugin/processor/PluginHostingTest.cpp
    tests/plugin/processor/audio/AudioCallbackTest.cpp
    tests/plugin/processor/kit/AuditionTest.cpp
    tests/plugin/processor/kit/InstrumentChokesRestoreTest.cpp
    tests/plugin/processor/kit/InstrumentLibraryTest.cpp
    tests/ui_toolkit/icons/IconsTest.cpp
    tests/vq_networking/messages/RelayTest.cpp
    tests/vq_networking/peer/RoomDirectoryTest.cpp
    tests/vq_networking/peer/TimerCallbackCallerTest.cpp
    tests/vq_networking/sync/SyncProbeTest.cpp
    tests/vq_networking/sync/ThreeWayMergeTest.cpp
    tests/vq_networking/sync/VectorClockTest.cpp
    tests/vq_networking/transport/FrameWriterTest.cpp
    tests/vq_networking/transport/TcpSocketTest.cpp
    tests/vq_touchfield/session/SessionPluginClaimTest.cpp
    tests/vq_touchfield/session/SessionStateInstallationTest.cpp
    ui_toolkit/windows/WindowLookAndFeel.cpp
    vq_networking/messages/AnnounceMessageV1.cpp
    vq_networking/messages/RoomPreviewMessage.cpp
    vq_touchfield/graph/NoteNode.cpp
    vq_touchfield/session/SessionStateInstallation.cpp)

function(vq_unity target)
    if(NOT VQ_UNITY_BUILD)
        return()
    endif()

    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VQ_UNITY_BATCH_SIZE})
    get_target_property(sources ${target} SOURCES)
    get_target_property(directory ${target} SOURCE_DIR)

    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
            continue()
        endif()

        if(IS_ABSOLUTE "${source}")
            set(path "${source}")
        else()
            set(path "${directory}/${source}")
        endif()

        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${path}")

        if(relative IN_LIST VQ_UNITY_ALONE)
            set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()
