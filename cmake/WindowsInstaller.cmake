# `cmake --build build-windows --target installer`: the 64-bit NSIS installer
# build-windows/zarp-chat-VERSION-win64.exe. What it installs is put together
# in build-windows/installer/ first (cmake/StageWindowsInstall.cmake): the
# program, the Qt libraries and plugins it loads, the MinGW runtime, Qt's
# Korean translation with a qt.conf that names its folder, and the
# NanumGothicCoding font with its licence.
find_program(ZARP_MAKENSIS makensis REQUIRED)
set(zarp_stage ${PROJECT_BINARY_DIR}/installer)
set(zarp_installer ${PROJECT_BINARY_DIR}/zarp-chat-${PROJECT_VERSION}-win64.exe)
set(zarp_runtime)
foreach(dll IN ITEMS libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND zarp_runtime ${path})
endforeach()
add_custom_target(installer
    COMMAND ${CMAKE_COMMAND}
        -DSTAGE=${zarp_stage}
        -DPROGRAM=$<TARGET_FILE:zarp-chat>
        -DQT_PREFIX=${QT6_INSTALL_PREFIX}
        "-DRUNTIME=${zarp_runtime}"
        -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
        -P ${PROJECT_SOURCE_DIR}/cmake/StageWindowsInstall.cmake
    COMMAND ${ZARP_MAKENSIS} -V2 -NOCD
        -DVERSION=${PROJECT_VERSION}
        -DSTAGE=${zarp_stage}
        -DOUTFILE=${zarp_installer}
        ${PROJECT_SOURCE_DIR}/dist/windows/zarp-chat.nsi
    BYPRODUCTS ${zarp_installer}
    DEPENDS zarp-chat
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    VERBATIM)
