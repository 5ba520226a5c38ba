# Compile settings every target of the project shares: link against zarp_common.
option(ZARP_WERROR "Treat compiler warnings as errors" OFF)
# A build for finding memory faults and undefined behaviour: every target is
# compiled and linked with AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer, and the first finding ends the program.
option(ZARP_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_library(zarp_common INTERFACE)
target_compile_options(zarp_common INTERFACE
    -Wall -Wextra -Wpedantic
    -Wold-style-cast -Woverloaded-virtual -Wnon-virtual-dtor
    -Wshadow -Wconversion -Wsign-conversion
    $<$<BOOL:${ZARP_WERROR}>:-Werror>)
target_compile_definitions(zarp_common INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_CONTEXTLESS_CONNECT
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_KEYWORDS
    QT_USE_QSTRINGBUILDER)

if(ZARP_SANITIZE)
    set(zarp_sanitizer_flags
        -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(zarp_common INTERFACE ${zarp_sanitizer_flags})
    target_link_options(zarp_common INTERFACE ${zarp_sanitizer_flags})
endif()
