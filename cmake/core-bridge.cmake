# Event bridge: project file names keep Unicode letters and digits, told apart by ICU.
pkg_check_modules(VORN_ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(vorn_core PUBLIC PkgConfig::VORN_ICU)
