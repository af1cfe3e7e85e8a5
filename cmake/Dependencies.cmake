# Third-party libraries, all from Debian's packages (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
# GObject signals end GTK's own modal boxes, which wx cannot end (FW/src/wx/wxEndOfSession.cpp).
pkg_check_modules(GOBJECT REQUIRED IMPORTED_TARGET gobject-2.0)

# wxWidgets: CMake 3.25 has no imported targets, so wrap FindwxWidgets' variables.
# The service links the base library only (wx_base); the GUI program links wx_gui.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS base)
add_library(wx_base INTERFACE)
target_include_directories(wx_base SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(wx_base INTERFACE ${wxWidgets_DEFINITIONS} wxUSE_GUI=0)
target_compile_options(wx_base INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(wx_base INTERFACE ${wxWidgets_LIBRARIES})

find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base html aui xml net)
add_library(wx_gui INTERFACE)
target_include_directories(wx_gui SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(wx_gui INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(wx_gui INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(wx_gui INTERFACE ${wxWidgets_LIBRARIES})

if(VELSUM_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
