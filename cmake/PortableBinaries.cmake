# The VST3 and LV2 binaries load into hosts on other Linux distributions: they carry the C++
# run-time and the image codecs inside them, so at run time they need only the C library family,
# X11, font libraries and ALSA, which every desktop has. The archives' symbols stay hidden, so a
# host's own libstdc++ or libpng never meets ours. Instrumented builds keep the shared run-times
# their sanitizers expect.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT MIRRAVANE_SANITIZE)
    find_library(MIRRAVANE_PNG_ARCHIVE NAMES libpng16.a libpng.a)
    find_library(MIRRAVANE_JPEG_ARCHIVE NAMES libjpeg.a)
    find_library(MIRRAVANE_ZLIB_ARCHIVE NAMES libz.a)
    if(MIRRAVANE_PNG_ARCHIVE AND MIRRAVANE_JPEG_ARCHIVE AND MIRRAVANE_ZLIB_ARCHIVE)
        # The framework links the codecs through this pkg-config target (Debian removed its
        # bundled copies); every target that links them gets the archives instead.
        set_target_properties(pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTIES INTERFACE_LINK_LIBRARIES
            "${MIRRAVANE_PNG_ARCHIVE};${MIRRAVANE_JPEG_ARCHIVE};${MIRRAVANE_ZLIB_ARCHIVE};m")
    else()
        message(WARNING "static libpng/libjpeg/zlib not found: the plug-ins will need them at run time")
    endif()

    foreach(format_target IN ITEMS Mirravane_VST3 Mirravane_LV2)
        # --as-needed drops the shared libraries whose symbols the archives already gave.
        target_link_options(${format_target} PRIVATE
            -static-libstdc++ -static-libgcc LINKER:--exclude-libs,ALL LINKER:--as-needed)
        target_sources(${format_target} PRIVATE "${CMAKE_CURRENT_LIST_DIR}/codec_stderr.c")
    endforeach()
endif()
