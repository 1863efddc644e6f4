# Precompiled headers: most of a source's compile time went into parsing the same Qt and standard
# headers again. Two carriers each compile one header once; every C++ target of ours reuses one:
# the core's (QtCore, QCoro, the standard library) for targets that may include no GUI header, and
# the desktop's (with QtGui, QtQml and QtQuick) for the rest. A header that a target was not built
# for is refused by the compiler (-Winvalid-pch), so the carriers carry every definition that the
# headers read (the warnings target's, and those of SovriCore's and the threads' interfaces).
# Each has a twin for the test programs, with QtTest added (and QtWidgets, for their QApplication, in
# the views' tests); the test definitions QtTest reads are the same in every test program (see
# Qt6::Test), but QT_NETWORK_LIB is one of them, so a core test that links Qt Network goes without.
option(SOVRI_PRECOMPILED_HEADERS "Reuse precompiled Qt and standard headers" ON)

set(SOVRI_PCH_CORE
  <optional> <memory> <functional> <algorithm> <utility> <vector> <chrono> <exception> <stdexcept>
  <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QDateTime> <QtCore/QDir> <QtCore/QFile>
  <QtCore/QFileInfo> <QtCore/QHash> <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QJsonObject>
  <QtCore/QList> <QtCore/QLocale> <QtCore/QLoggingCategory> <QtCore/QObject> <QtCore/QPointer>
  <QtCore/QSet> <QtCore/QString> <QtCore/QStringList> <QtCore/QTimer> <QtCore/QTimeZone>
  <QtCore/QUrl> <QtCore/QUuid> <QtCore/QVariant>
  <qcoro/qcorotask.h>)
set(SOVRI_PCH_DESKTOP ${SOVRI_PCH_CORE}
  <QtGui/QGuiApplication> <QtGui/QImage> <QtQml/QQmlEngine> <QtQml/qqmlregistration.h>
  <QtQuick/QQuickItem> <QtQuick/QQuickWindow>)
set(SOVRI_PCH_TESTLIB <QtCore/QTemporaryDir> <QtTest/QTest> <QtTest/QSignalSpy>)
set(SOVRI_PCH_CORE_TEST ${SOVRI_PCH_CORE} ${SOVRI_PCH_TESTLIB})
set(SOVRI_PCH_DESKTOP_TEST ${SOVRI_PCH_DESKTOP} ${SOVRI_PCH_TESTLIB})
set(SOVRI_PCH_VIEWS_TEST ${SOVRI_PCH_DESKTOP_TEST} <QtWidgets/QApplication>)

# Test programs carry line tables only: enough to place a failure or a crash, and full debug
# information cost a fifth of their compile time. A header made with them serves sources built with
# them or with full information, not the other way round.
function(sovri_test_debug_info target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-g1>)
endfunction()

# The fuzz build (clang, instrumented) goes without.
if(SOVRI_FUZZ)
  set(SOVRI_PRECOMPILED_HEADERS OFF)
endif()

if(SOVRI_PRECOMPILED_HEADERS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick Widgets Test)
  set(SOVRI_PCH_SOURCE ${CMAKE_BINARY_DIR}/sovri_pch.cpp)
  file(CONFIGURE OUTPUT ${SOVRI_PCH_SOURCE} CONTENT "// The precompiled headers' carrier.\n")
  foreach(carrier IN ITEMS core desktop core_test desktop_test views_test)
    add_library(sovri_pch_${carrier} OBJECT ${SOVRI_PCH_SOURCE})
    target_link_libraries(sovri_pch_${carrier} PRIVATE Qt6::Core QCoro6::Core sovri_warnings)
    target_compile_definitions(sovri_pch_${carrier} PRIVATE forever=forever)
    set_target_properties(sovri_pch_${carrier} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
    string(TOUPPER ${carrier} list)
    target_precompile_headers(sovri_pch_${carrier} PRIVATE ${SOVRI_PCH_${list}})
    if(carrier MATCHES "^(desktop|desktop_test|views_test)$")
      target_link_libraries(sovri_pch_${carrier} PRIVATE Qt6::Gui Qt6::Qml Qt6::Quick)
    endif()
    if(carrier MATCHES "_test$")
      target_link_libraries(sovri_pch_${carrier} PRIVATE Qt6::Test)
      sovri_test_debug_info(sovri_pch_${carrier})
      if(NOT SOVRI_BUILD_TESTS)
        set_target_properties(sovri_pch_${carrier} PROPERTIES EXCLUDE_FROM_ALL ON)
      endif()
    endif()
  endforeach()
  target_link_libraries(sovri_pch_views_test PRIVATE Qt6::Widgets)
endif()

# sovri_use_pch(<target> [core|desktop|TEST]): without a carrier named, the desktop's when the target
# links Qt Quick (itself or through a library of ours, as far as its own link list shows), else the
# core's. A header is refused where a definition it was made with is missing, so a target takes the
# desktop's only when it has every Qt module definition that Quick brings. TEST (a test program) takes
# the views' test carrier when it links the views or Qt Widgets, else the test twin of the carrier
# chosen as without one.
function(sovri_use_pch target)
  if(NOT SOVRI_PRECOMPILED_HEADERS)
    return()
  endif()
  set(carrier ${ARGN})
  get_target_property(libraries ${target} LINK_LIBRARIES)
  set(test)
  if(carrier STREQUAL "TEST")
    set(carrier)
    set(test _test)
    foreach(library IN LISTS libraries)
      if(library MATCHES "^(SovriApp|SovriTestSession|SovriTestCapture|Qt6::Widgets)$")
        set(carrier views_test)
        set(test)
      endif()
    endforeach()
  endif()
  if(NOT carrier)
    set(carrier core)
    foreach(library IN LISTS libraries)
      if(library MATCHES "^(SovriLinux|SovriApp.*|SovriKit.*|SovriTestSession|SovriTestCapture|SovriBenchDesktopCrowd|Qt6::Quick.*)$")
        set(carrier desktop)
      endif()
    endforeach()
    if(carrier STREQUAL "core")
      foreach(library IN LISTS libraries)
        if(library MATCHES "Network|^Sovri(Intelligence|Localization)$")
          set(test)
        endif()
      endforeach()
    endif()
    string(APPEND carrier "${test}")
  endif()
  target_precompile_headers(${target} REUSE_FROM sovri_pch_${carrier})
endfunction()

# Unity builds: a library's sources compiled a batch at a time, so that the headers they share are
# parsed, and their inline functions emitted, once a batch instead of once a source. GCC takes a
# source's anonymous types for a header's there (-Wsubobject-linkage), which they are not.
option(SOVRI_UNITY_BUILD "Compile each library's sources in batches" ON)
set(SOVRI_UNITY_BATCH_SIZE 12 CACHE STRING "Sources in one batch of a unity build")
# Xlib's macros (Expose, None, Status...) would break the Qt code batched after it, so a source that
# includes an X11 header is compiled on its own, as is one with a line matching SEPARATE (file-local
# helpers that other sources of the target define too).
# sovri_unity(<target> [SEPARATE <regex>])
function(sovri_unity target)
  if(NOT SOVRI_UNITY_BUILD)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SEPARATE" "" ${ARGN})
  set(pattern "^#include <X11/")
  if(ARG_SEPARATE)
    string(APPEND pattern "|${ARG_SEPARATE}")
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${SOVRI_UNITY_BATCH_SIZE})
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder})
      set(x11)
      # Generated sources (the views' compiled QML) do not exist yet and include no X11 header.
      if(EXISTS ${source})
        file(STRINGS ${source} x11 REGEX "${pattern}" LIMIT_COUNT 1)
      endif()
      if(x11)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()
