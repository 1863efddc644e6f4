# Run by `cmake --install`: writes the desktop file with Exec naming the program where this install
# puts it. The prefix is the one given to the install (--prefix), which need not be the one the build
# was configured with, so the file cannot be made at build time.
# In: SOVRI_DESKTOP_TEMPLATE, SOVRI_DESKTOP_BINDIR, SOVRI_DESKTOP_PROGRAM, SOVRI_DESKTOP_DATADIR (the
# install folders, relative to the prefix or absolute) and SOVRI_DESKTOP_SAFE_PATH (what Exec may
# hold unquoted).
set(folder ${SOVRI_DESKTOP_BINDIR})
if(NOT IS_ABSOLUTE "${folder}")
  set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
endif()
# KWin compares Exec with the path of the running program: no "//" or "..".
cmake_path(ABSOLUTE_PATH folder NORMALIZE)
string(REGEX REPLACE "(.)/$" "\\1" folder "${folder}")
if(NOT folder MATCHES "${SOVRI_DESKTOP_SAFE_PATH}")
  message(FATAL_ERROR "The program's folder (${folder}) cannot go into a desktop file's Exec as it is")
endif()
set(SOVRI_DESKTOP_EXEC "${folder}/${SOVRI_DESKTOP_PROGRAM}")

set(destination ${SOVRI_DESKTOP_DATADIR}/applications)
if(NOT IS_ABSOLUTE "${destination}")
  set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
endif()
set(file "$ENV{DESTDIR}${destination}/app.sovri.mac.desktop")
message(STATUS "Installing: ${file}")
configure_file(${SOVRI_DESKTOP_TEMPLATE} ${file} @ONLY)
file(CHMOD ${file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES ${file})
