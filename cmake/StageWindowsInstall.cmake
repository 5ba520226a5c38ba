# Puts together what the Windows installer installs (cmake/WindowsInstaller.cmake),
# and the lists of files and folders its uninstaller removes again, so that
# it removes exactly what it installed. Run with cmake -P.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/files)
set(files ${STAGE}/files)

file(COPY ${PROGRAM} DESTINATION ${files})
file(COPY ${RUNTIME} DESTINATION ${files})
foreach(library IN ITEMS Core Gui Widgets Network)
    file(COPY ${QT_PREFIX}/bin/Qt6${library}.dll DESTINATION ${files})
endforeach()
# The window's platform, and the style that draws controls as Windows does.
file(COPY ${QT_PREFIX}/plugins/platforms/qwindows.dll DESTINATION ${files}/plugins/platforms)
file(COPY ${QT_PREFIX}/plugins/styles/qwindowsvistastyle.dll DESTINATION ${files}/plugins/styles)
# Without their symbols: the MinGW runtime alone would be 23 MB with them.
file(GLOB_RECURSE binaries ${files}/*.exe ${files}/*.dll)
execute_process(COMMAND x86_64-w64-mingw32-strip --strip-unneeded ${binaries} COMMAND_ERROR_IS_FATAL ANY)
file(COPY /usr/share/qt6/translations/qtbase_ko.qm DESTINATION ${files}/translations)
file(WRITE ${files}/qt.conf "[Paths]\nPrefix = .\nPlugins = plugins\nTranslations = translations\n")
file(COPY /usr/share/fonts/truetype/nanum/NanumGothicCoding.ttf
          /usr/share/fonts/truetype/nanum/NanumGothicCodingBold.ttf
     DESTINATION ${files}/fonts)
configure_file(/usr/share/doc/fonts-nanum/copyright ${files}/fonts/NanumGothicCoding-LICENSE.txt COPYONLY)
configure_file(${SOURCE_DIR}/dist/copyright ${files}/copyright.txt COPYONLY)

# NSIS reads these with !include: one Delete per file, then one RMDir per
# folder, deepest first.
file(GLOB_RECURSE installed RELATIVE ${files} ${files}/*)
set(deletes "")
set(folders "")
foreach(path IN LISTS installed)
    string(REPLACE "/" "\\" windows_path "${path}")
    string(APPEND deletes "Delete \"$INSTDIR\\${windows_path}\"\n")
    get_filename_component(folder "${path}" DIRECTORY)
    while(folder)
        list(APPEND folders "${folder}")
        get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
endforeach()
list(REMOVE_DUPLICATES folders)
list(SORT folders)
list(REVERSE folders)
set(rmdirs "")
foreach(folder IN LISTS folders)
    string(REPLACE "/" "\\" windows_folder "${folder}")
    string(APPEND rmdirs "RMDir \"$INSTDIR\\${windows_folder}\"\n")
endforeach()
file(WRITE ${STAGE}/uninstall-files.nsh "${deletes}${rmdirs}")
