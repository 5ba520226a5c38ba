# The icon on Windows, where Qt is built without its SVG module: the
# project's SVG drawn at build time into PNG files at the sizes Windows
# shows (rsvg-convert), embedded as Qt resources for the window, and put
# together into an ICO (icotool) that the program file carries for Explorer,
# the task bar and the Start menu.
#
#   zarp_windows_icon(PROGRAM LIBRARY SVG)
#       PROGRAM gets the ICO as its Windows resource, LIBRARY the PNG files
#       as the Qt resources :/icons/org.zarp.ZarpChatting-SIZE.png.
function(zarp_windows_icon program library svg)
    find_program(ZARP_RSVG_CONVERT rsvg-convert REQUIRED)
    find_program(ZARP_ICOTOOL icotool REQUIRED)
    set(directory ${CMAKE_CURRENT_BINARY_DIR}/icons)
    file(MAKE_DIRECTORY ${directory})
    set(pngs)
    foreach(size IN ITEMS 16 24 32 48 256)
        set(png ${directory}/org.zarp.ZarpChatting-${size}.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${ZARP_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${svg}
            DEPENDS ${svg}
            VERBATIM)
        list(APPEND pngs ${png})
    endforeach()
    set(ico ${directory}/org.zarp.ZarpChatting.ico)
    # The largest size stored as PNG, as Windows expects from 256 pixels on.
    list(POP_BACK pngs largest)
    add_custom_command(OUTPUT ${ico}
        COMMAND ${ZARP_ICOTOOL} --create --output ${ico} ${pngs} --raw=${largest}
        DEPENDS ${pngs} ${largest}
        VERBATIM)
    list(APPEND pngs ${largest})
    qt_add_resources(${library} icons
        PREFIX /icons
        BASE ${directory}
        FILES ${pngs})
    set(rc ${directory}/zarp-chat.rc)
    file(WRITE ${rc} "1 ICON \"${ico}\"\n")
    target_sources(${program} PRIVATE ${rc} ${ico})
endfunction()
