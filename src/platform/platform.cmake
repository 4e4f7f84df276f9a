# The windowed application: the GTK/WebKitGTK window layer over the core.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)

option(CORVESSA_DEV_SERVER "Load the interface from the development server at http://localhost:1420/" OFF)

# The bridge script, as a C++ string constant.
file(READ ${CMAKE_SOURCE_DIR}/src/platform/bridge.js CORVESSA_BRIDGE_JS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/bridge.js)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/platform/bridge_script.h
  CONTENT "// Generated from src/platform/bridge.js. Do not edit.\n#pragma once\nnamespace corvessa::platform {\ninline constexpr const char* kBridgeScript = R\"corvessa_js(@CORVESSA_BRIDGE_JS@)corvessa_js\";\n}\n"
  @ONLY)

file(GLOB PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/*.cpp)
add_executable(corvessa ${CMAKE_SOURCE_DIR}/src/main.cpp ${PLATFORM_SOURCES})
set_target_properties(corvessa PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# The window libraries first: the dynamic loader then finds their symbols, most of those it looks
# up at start, before it passes the core's few libraries.
target_link_libraries(corvessa PRIVATE PkgConfig::GTK3 PkgConfig::WEBKIT corvessa_core)
if(CORVESSA_DEV_SERVER)
  target_compile_definitions(corvessa PRIVATE CORVESSA_DEV_SERVER=1)
endif()
