# The updater's build settings (endpoints and signing key) live with the configuration.
include(${CMAKE_SOURCE_DIR}/config/updater.cmake)
