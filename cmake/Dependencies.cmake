# Every outside dependency is looked up here, once, as an imported target that
# any folder may link; scripts/setup installs the Debian packages behind them.

include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
if(CORVANA_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
include(GoogleTest)

# pkg-config modules, each as PkgConfig::<NAME>.
foreach(dependency IN ITEMS
    "ICU icu-uc"
    "ICUI18N icu-i18n"
    "LIBCURL libcurl"
    "JSONCPP jsoncpp"
    "LIBUDEV libudev"
    "LIBUSB libusb-1.0"
    "LIBNM libnm"
    "GIO gio-2.0"
    "SQLITE3 sqlite3"
    "LIBXML2 libxml-2.0"
    "LIBARCHIVE libarchive"
    "TINYXML2 tinyxml2"
    "LOG4CXX liblog4cxx"
    "LIBCRYPTO libcrypto"
    "UMOCKDEV umockdev-1.0"
    "LIBMTP libmtp"
    "TAGLIB taglib"
    "LIBAVFORMAT libavformat"
    "LIBAVCODEC libavcodec"
    "LIBAVFILTER libavfilter"
    "LIBAVUTIL libavutil"
    "LIBSWRESAMPLE libswresample"
    "LIBSWSCALE libswscale"
    "OPENCORE_AMRNB opencore-amrnb"
    "LIBEXIF libexif"
    "LIBCDIO libcdio"
    "LIBGCAB libgcab-1.0"
    "POPPLER_QT6 poppler-qt6"
    "GIFLIB libgif"
    "X11 x11"
    "XCB xcb")
  separate_arguments(dependency)
  list(GET dependency 0 name)
  list(GET dependency 1 module)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${module})
endforeach()

# pacparser, which runs the proxy configuration scripts, has no pkg-config file.
find_library(CORVANA_PACPARSER_LIBRARY pacparser REQUIRED)
find_path(CORVANA_PACPARSER_INCLUDE pacparser.h REQUIRED)
add_library(Pacparser::Pacparser UNKNOWN IMPORTED GLOBAL)
set_target_properties(Pacparser::Pacparser PROPERTIES IMPORTED_LOCATION "${CORVANA_PACPARSER_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${CORVANA_PACPARSER_INCLUDE}")

# Qt 6 backs the windowing layer only; programs without a display never link it.
# Its web engine shows the phone's install page in the tray agent.
find_package(Qt6 REQUIRED COMPONENTS Gui Widgets WebEngineWidgets)

# The sqlite3 shell, with which tests make and check database files.
find_program(CORVANA_SQLITE3_TOOL sqlite3 REQUIRED)

# ffmpeg and ffprobe make and check the media files of the metadata tests.
find_program(CORVANA_FFMPEG_TOOL ffmpeg REQUIRED)
find_program(CORVANA_FFPROBE_TOOL ffprobe REQUIRED)

# xmllint checks the XML files that tests see written.
find_program(CORVANA_XMLLINT_TOOL xmllint REQUIRED)
