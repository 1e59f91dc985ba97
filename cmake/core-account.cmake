# Backend client and account: the Secret Service (libsecret) holds the key that seals tokens.
pkg_check_modules(VORN_LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
target_link_libraries(vorn_core PUBLIC PkgConfig::VORN_LIBSECRET)
set(VORN_API_BASE_DEFAULT "https://api.vornstudio.com/api/v1" CACHE STRING "Built-in backend base URL")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/api/client.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS VORN_API_BASE_DEFAULT="${VORN_API_BASE_DEFAULT}")
