# The JUCE modules are compiled once, into one static library that the plug-in,
# the bridge, the tests and the benchmarks all link. JUCE's own CMake support
# would compile every module again inside each target that links it, so the
# module sources are moved from JUCE's interface targets into this library.

set(VQ_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_cryptography
    juce_osc
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_opengl
    juce_audio_basics
    juce_audio_formats
    juce_audio_devices
    juce_audio_processors
    juce_audio_utils
    juce_dsp)

add_library(vq_juce STATIC)

foreach(module IN LISTS VQ_JUCE_MODULES)
    get_target_property(module_sources ${module} INTERFACE_SOURCES)
    if(module_sources)
        target_sources(vq_juce PRIVATE ${module_sources})
    endif()
    set_target_properties(${module} PROPERTIES INTERFACE_SOURCES "")
    target_link_libraries(vq_juce PUBLIC juce::${module})
endforeach()

# The plug-in wrapper's module keeps nothing of its own to compile; its format
# targets (VST3, Standalone) still carry their wrapper sources.
set_target_properties(juce_audio_plugin_client PROPERTIES INTERFACE_SOURCES "")

target_compile_definitions(vq_juce PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_VST3_CAN_REPLACE_VST2=0)

target_link_libraries(vq_juce
    PUBLIC
        PkgConfig::VQ_CODECS
        PkgConfig::VQ_CURL
        juce::juce_recommended_config_flags
        juce::juce_recommended_lto_flags)

# JUCE's sources are not ours to warn about.
target_compile_options(vq_juce PRIVATE -w)

# Line tables are enough for the framework's frames in a backtrace; full debug
# information for its sources was a good part of the build's compile and link time.
target_compile_options(vq_juce PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
